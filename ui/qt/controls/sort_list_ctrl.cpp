/*
 * Runs a table view whose rows live in a CSortListModel and whose headings are a CSortHeaderCtrl,
 * and sorts it on heading clicks. Columns go in first, then LoadColumnInfo fixes the row width,
 * and only after that does AddItem accept rows. A heading click runs through OnColumnClick, which
 * updates the sort state, moves the arrow, has the model reorder its rows by keys worked out
 * beforehand and renumbers column 0. Mouse events reach the owner as signals with a viewport
 * point, which HitTest turns into a row.
 */
#include "ui/qt/controls/sort_list_ctrl.h"

#include "ui/qt/controls/dlg_ctrl_id.h"
#include "platform/app_profile.h"
#include "frontend/list_sort.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>

#include <utility>
#include <vector>

namespace trelvik {

namespace {

uint32_t AddressValue(const QString& text)
{
    return AddressSortKey(text.toStdString());
}

// The user's collation; under the C locale that would be code-point order, which
// no word sort is, so the language-neutral order (English has no tailoring) stands in.
QLocale CollationLocale()
{
    QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

} // namespace

CSortListCtrl::CSortListCtrl(int addressColumn, QWidget* parent)
    : QTableView(parent),
      m_model(new CSortListModel(this)),
      m_ctlHeader(new CSortHeaderCtrl(this)),
      m_nAddressCol(addressColumn),
      m_collator(CollationLocale())
{
    setModel(m_model);
    setHorizontalHeader(m_ctlHeader);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false); // Tab leaves the list, as in any dialog
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSortingEnabled(false);
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
    connect(m_ctlHeader, &QHeaderView::sectionClicked, this, &CSortListCtrl::OnColumnClick);
}

// The style replaces the previous one, so a bit left out turns its feature off: 0x20 alone selects
// whole rows and hides the grid, 0x21 does both. Other bits are only stored.
void CSortListCtrl::SetExtendedStyle(unsigned style)
{
    m_extendedStyle = style;
    setSelectionBehavior(style & LVS_EX_FULLROWSELECT ? QAbstractItemView::SelectRows
                                                      : QAbstractItemView::SelectItems);
    setShowGrid((style & LVS_EX_GRIDLINES) != 0);
}

int CSortListCtrl::InsertColumn(int nCol, const QString& heading, int nFormat, int nWidth)
{
    (void)nFormat; // every column is left-aligned
    // The model may place the column elsewhere than nCol, so the width goes to the index it
    // returns. Its insertion signal has already given the header that section.
    int column = m_model->InsertColumn(nCol, heading);
    if (column >= 0)
        m_ctlHeader->resizeSection(column, nWidth);
    return column;
}

int CSortListCtrl::AddItem(const std::vector<QString>& texts)
{
    if (m_nNumCols < 1 || texts.size() != static_cast<std::size_t>(m_nNumCols))
        return -1;
    return m_model->AppendRow(texts);
}

void CSortListCtrl::DeleteAllItems()
{
    m_model->RemoveAllRows();
}

void CSortListCtrl::LoadColumnInfo()
{
    m_nNumCols = m_model->columnCount();
    std::string entry = std::to_string(GetDlgCtrlID(this));
    std::string path = AppProfilePath(QCoreApplication::applicationName().toStdString());
    // With no entry, an empty one or one that Serialize refuses, the columns keep the widths they
    // had.
    std::optional<std::vector<uint8_t>> value = ReadProfileBinary(path, "ListCtrls", entry);
    if (value && !value->empty())
        m_ctlHeader->Serialize(*value);
}

std::vector<int> CSortListCtrl::GetSelectedItems() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    // selectedRows reports a row only when all its columns are selected, so without
    // LVS_EX_FULLROWSELECT a single selected cell does not count. Its order is not by row, hence
    // the sort below.
    const QModelIndexList selected = selectionModel()->selectedRows();
    for (const QModelIndex& index : selected)
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CSortListCtrl::HitTest(const QPoint& viewportPos) const
{
    QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

int CSortListCtrl::CompareItems(const ListItemData& d1, const ListItemData& d2) const
{
    // Before the first sort m_nSortCol is -1, which becomes the largest size_t here; both texts
    // are then empty and the rows compare equal.
    auto column = static_cast<std::size_t>(m_nSortCol);
    const QString& t1 = column < d1.ppszTexts.size() ? d1.ppszTexts[column] : QString();
    const QString& t2 = column < d2.ppszTexts.size() ? d2.ppszTexts[column] : QString();
    if (m_nSortCol == m_nAddressCol) {
        uint32_t v1 = AddressValue(t1);
        uint32_t v2 = AddressValue(t2);
        // Compared rather than subtracted, since a difference may not fit an int: 0xC0A80001 -
        // 0x0A000001 is 0xB6A80000, which would read as negative.
        int order = v1 < v2 ? -1 : (v1 > v2 ? 1 : 0);
        return m_bSortAscending ? order : -order;
    }
    return m_bSortAscending ? m_collator.compare(t1, t2) : m_collator.compare(t2, t1);
}

void CSortListCtrl::OnColumnClick(int column)
{
    std::optional<ListSort> sort = SortAfterClick({m_nSortCol, m_bSortAscending}, column);
    if (!sort)
        return;
    m_nSortCol = sort->column;
    m_bSortAscending = sort->ascending;
    m_ctlHeader->SetSortArrow(column, m_bSortAscending);
    // One key per row, worked out once: a sort compares each row many times, and
    // parsing or collating its text each time was most of the work. The order is
    // CompareItems' order.
    const int rows = m_model->rowCount();
    auto textOf = [this, column](int row) -> QString {
        const ListItemData* item = std::as_const(*m_model).Row(row);
        auto at = static_cast<std::size_t>(column);
        return item && at < item->ppszTexts.size() ? item->ppszTexts[at] : QString();
    };
    const bool ascending = m_bSortAscending;
    if (column == m_nAddressCol) {
        std::vector<uint32_t> keys(static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row)
            keys[static_cast<std::size_t>(row)] = AddressValue(textOf(row));
        m_model->SortRowNumbers(
            [&](std::size_t a, std::size_t b) { return ascending ? keys[a] < keys[b] : keys[b] < keys[a]; });
    } else {
        // QCollatorSortKey cannot be default-constructed, so these keys are appended instead of
        // filling a sized vector.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row)
            keys.push_back(m_collator.sortKey(textOf(row)));
        m_model->SortRowNumbers([&](std::size_t a, std::size_t b) {
            // Both directions use a strict test, so equal keys are never "less" and the model's
            // stable sort leaves such rows in their present order, descending too.
            int order = keys[a].compare(keys[b]);
            return ascending ? order < 0 : order > 0;
        });
    }
    // The numbers in column 0 moved along with their rows, so they are written afresh.
    RenumberRows();
}

void CSortListCtrl::RenumberRows()
{
    m_model->SetColumnTexts(0, [](int row) { return QString::number(row + 1); });
}

void CSortListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    // The view finishes its own handling first, so a slot that asks for the selection sees it
    // settled. A double click ends in a release as well, so ItemClicked is emitted again after
    // ItemDoubleClicked.
    QTableView::mouseReleaseEvent(event);
    QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        emit ItemClicked(pos);
    else if (event->button() == Qt::RightButton)
        emit ItemRightClicked(pos);
}

void CSortListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit ItemDoubleClicked(event->position().toPoint());
}

} // namespace trelvik

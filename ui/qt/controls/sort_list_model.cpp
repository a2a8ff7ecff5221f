/*
 * Holds the list's rows and headings and tells the views about each change. Rows held and rows
 * shown are counted apart: during a batch AppendRow only stores rows, and EndRowBatch announces
 * the pending ones as a single insertion. Each row is a separately allocated ListItemData owned by
 * m_rows, so sorting moves pointers and a pointer obtained from Row stays good until
 * RemoveAllRows. Sorting and rewriting a column both end an open batch first, so they work on rows
 * the views know.
 */
#include "ui/qt/controls/sort_list_model.h"

#include "ui/qt/controls/plain_text.h"

#include <QColor>

#include <algorithm>
#include <numeric>

namespace trelvik {

int CSortListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no children. Views get the announced count, which
    // trails RowsHeld() while a batch is open.
    return parent.isValid() ? 0 : m_shownRows;
}

int CSortListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
}

QVariant CSortListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    if (role == Qt::ToolTipRole) {
        const ListItemData* item = Row(index.row());
        if (item && !item->strToolTip.isEmpty())
            return PlainToolTip(item->strToolTip); // it may quote what a device sent
    }
    if (role == Qt::ForegroundRole) {
        const ListItemData* item = Row(index.row());
        if (item && item->bDimmed)
            return QColor(Qt::gray);
    }
    return {};
}

QVariant CSortListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return m_headings[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags CSortListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

int CSortListModel::InsertColumn(int column, const QString& heading)
{
    if (column < 0)
        return -1;
    // A position past the end appends: with 3 columns, 7 becomes 3. Only the headings change;
    // texts in rows already held keep their positions.
    column = std::min(column, columnCount());
    beginInsertColumns({}, column, column);
    m_headings.insert(m_headings.begin() + column, heading);
    endInsertColumns();
    return column;
}

int CSortListModel::AppendRow(std::vector<QString> texts)
{
    int row = RowsHeld();
    auto item = std::make_unique<ListItemData>();
    item->ppszTexts = std::move(texts);
    m_rows.push_back(std::move(item));
    // Outside a batch the new row is announced at once, as a batch of one.
    if (!m_batching)
        EndRowBatch();
    return row;
}

void CSortListModel::EndRowBatch()
{
    m_batching = false;
    // With nothing pending the range below would end before it starts, which beginInsertRows does
    // not allow. With 10 rows shown and 13 held it announces rows 10 to 12.
    if (m_shownRows == RowsHeld())
        return;
    beginInsertRows({}, m_shownRows, RowsHeld() - 1);
    m_shownRows = RowsHeld();
    endInsertRows();
}

void CSortListModel::RemoveAllRows()
{
    if (m_rows.empty())
        return;
    // A reset makes the views drop their selection and every index they hold. An open batch stays
    // open, and its next rows count from 0.
    beginResetModel();
    m_rows.clear();
    m_shownRows = 0;
    endResetModel();
}

ListItemData* CSortListModel::Row(int row)
{
    // The limit is the rows held, not those shown, so a row added in an open batch can already be
    // read and changed.
    return row >= 0 && row < RowsHeld() ? m_rows[static_cast<std::size_t>(row)].get() : nullptr;
}

const ListItemData* CSortListModel::Row(int row) const
{
    return row >= 0 && row < RowsHeld() ? m_rows[static_cast<std::size_t>(row)].get() : nullptr;
}

QString CSortListModel::Text(int row, int column) const
{
    const ListItemData* item = Row(row);
    if (!item || column < 0 || static_cast<std::size_t>(column) >= item->ppszTexts.size())
        return {};
    return item->ppszTexts[static_cast<std::size_t>(column)];
}

bool CSortListModel::SetText(int row, int column, const QString& text)
{
    ListItemData* item = Row(row);
    if (!item || column < 0 || static_cast<std::size_t>(column) >= item->ppszTexts.size())
        return false;
    item->ppszTexts[static_cast<std::size_t>(column)] = text;
    // A row the views have not been told of has no cell to refresh; they read its text once it is
    // announced.
    if (Shown(row)) {
        QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
    return true;
}

bool CSortListModel::SetToolTip(int row, const QString& text)
{
    ListItemData* item = Row(row);
    if (!item)
        return false;
    item->strToolTip = text;
    // The tooltip belongs to the row, so the signal covers all its columns.
    if (Shown(row))
        emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::ToolTipRole});
    return true;
}

bool CSortListModel::SetDimmed(int row, bool dimmed)
{
    ListItemData* item = Row(row);
    if (!item)
        return false;
    if (item->bDimmed != dimmed) {
        item->bDimmed = dimmed;
        if (Shown(row))
            emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::ForegroundRole});
    }
    return true;
}

void CSortListModel::SortRows(const std::function<bool(const ListItemData&, const ListItemData&)>& less)
{
    // Looking rows up by number works because m_rows is not rearranged until the comparisons are
    // over.
    SortRowNumbers([&](std::size_t a, std::size_t b) { return less(*m_rows[a], *m_rows[b]); });
}

void CSortListModel::SortRowNumbers(const std::function<bool(std::size_t, std::size_t)>& less)
{
    EndRowBatch(); // the views know every row they are about to see moved
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::size_t> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);

    std::vector<std::unique_ptr<ListItemData>> sorted(m_rows.size());
    // The inverse of order, from old row to new. Keys 30, 10, 20 give order {1, 2, 0} and newRowOf
    // {2, 0, 1}: the row that was first is now last.
    std::vector<int> newRowOf(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newRowOf[order[i]] = static_cast<int>(i);
        sorted[i] = std::move(m_rows[order[i]]);
    }
    m_rows = std::move(sorted);

    // Read only after layoutAboutToBeChanged, when views may have stored further persistent
    // indexes. Moving these to the new rows keeps the selection and current cell on the same
    // items; the two lists must match entry by entry.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
        after.append(index(newRowOf[static_cast<std::size_t>(old.row())], old.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CSortListModel::SetColumnTexts(int column, const std::function<QString(int row)>& textOf)
{
    EndRowBatch();
    int rows = rowCount();
    if (rows == 0 || column < 0)
        return;
    for (int row = 0; row < rows; ++row) {
        ListItemData& item = *m_rows[static_cast<std::size_t>(row)];
        if (static_cast<std::size_t>(column) < item.ppszTexts.size())
            item.ppszTexts[static_cast<std::size_t>(column)] = textOf(row);
    }
    // One signal for the whole column spares the views a refresh per row. The early return for no
    // rows keeps rows - 1 from being -1.
    emit dataChanged(index(0, column), index(rows - 1, column), {Qt::DisplayRole});
}

} // namespace trelvik

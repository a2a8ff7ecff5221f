// The site view: the device count line, the filter, the list's context menu and
// export, and the automatic search that keeps the list up to date.
#include "ui/qt/dialog_skin.h"
#include "ui/qt/dialog_text.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/plain_text.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "discovery/device_export.h"
#include "frontend/device_list_view.h"
#include "frontend/list_watch.h"
#include "platform/file_replace.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include "frontend/list_menu.h"
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <sstream>

namespace trelvik {

// Keeps the parts around the device list in step with its rows: the filter hides rows, the count
// line sums them up, the context menu offers the commands, and a timer repeats the search. The
// model's signals drive the filter, the hidden-row count and the MAC index, so code that changes
// rows need not call them. A reply to an automatic search is decoded, looked up by identity, and
// then adds, updates or undims a row. CreateSiteControls has to run first, because other methods
// use its label, filter field and timers.
QString CTrelvikDlg::CsvExportFilter()
{
    return TrText("CSV 文件 (*.csv)");
}

QString CTrelvikDlg::JsonExportFilter()
{
    return TrText("JSON 文件 (*.json)");
}

void CTrelvikDlg::CreateSiteControls()
{
    m_staticDeviceCount = new QLabel(this);
    m_staticDeviceCount->setObjectName(QStringLiteral("deviceCount"));
    m_staticDeviceCount->setTextFormat(Qt::PlainText);
    ApplyStaticColors(m_staticDeviceCount);
    m_staticDeviceCount->setGeometry(ToPixels(kCountLineDlu, m_baseUnits));

    // Made after the template's controls: last in the tab order.
    auto* filterLabel = new QLabel(TrText("筛选"), this);
    filterLabel->setObjectName(QStringLiteral("deviceFilterLabel"));
    filterLabel->setTextFormat(Qt::PlainText);
    ApplyStaticColors(filterLabel);
    filterLabel->setGeometry(ToPixels(kFilterLabelDlu, m_baseUnits));
    m_edFilter = new QLineEdit(this);
    m_edFilter->setObjectName(QStringLiteral("deviceFilter"));
    m_edFilter->setPlaceholderText(QStringLiteral("Ctrl+F"));
    m_edFilter->setClearButtonEnabled(true);
    m_edFilter->setGeometry(ToPixels(kFilterFieldDlu, m_baseUnits));
    filterLabel->setBuddy(m_edFilter);
    m_ckAutoRefresh = new QCheckBox(TrText("自动刷新"), this);
    m_ckAutoRefresh->setObjectName(QStringLiteral("autoRefresh"));
    m_ckAutoRefresh->setToolTip(TrText("每 %1 秒搜索一次（设置 AutoRefreshSeconds）；不清空列表")
                                    .arg(m_settings.autoRefreshSeconds));
    ApplyStaticColors(m_ckAutoRefresh);
    m_ckAutoRefresh->setGeometry(ToPixels(kAutoRefreshBoxDlu, m_baseUnits));

    auto* findShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        m_edFilter->setFocus(Qt::ShortcutFocusReason);
        m_edFilter->selectAll();
    });
    connect(m_edFilter, &QLineEdit::textChanged, this, &CTrelvikDlg::OnFilterTextChanged);

    m_autoRefreshTimer = new QTimer(this);
    // The setting is in seconds and QTimer counts milliseconds: 30 becomes 30000.
    m_autoRefreshTimer->setInterval(static_cast<int>(m_settings.autoRefreshSeconds * 1000));
    connect(m_autoRefreshTimer, &QTimer::timeout, this, &CTrelvikDlg::OnAutoRefreshTick);
    connect(m_ckAutoRefresh, &QCheckBox::toggled, this, &CTrelvikDlg::OnAutoRefreshToggled);

    m_countLineTimer = new QTimer(this);
    m_countLineTimer->setSingleShot(true);
    // With a zero interval the timer fires on a later pass of the event loop, after the handler
    // that started it has returned.
    m_countLineTimer->setInterval(0);
    connect(m_countLineTimer, &QTimer::timeout, this, &CTrelvikDlg::UpdateCountLine);

    m_listDevice->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listDevice, &QWidget::customContextMenuRequested, this, &CTrelvikDlg::ShowDeviceListMenu);

    QAbstractItemModel* rows = m_listDevice->model();
    connect(rows, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { OnListRowsInserted(first, last); });
    connect(rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { OnListRowsChanged(from.row(), to.row()); });
    connect(rows, &QAbstractItemModel::layoutChanged, this, &CTrelvikDlg::OnListLayoutChanged);
    // A reset is taken as an emptied list: an empty index is then up to date, so the stale flag is
    // cleared without a rebuild.
    connect(rows, &QAbstractItemModel::modelReset, this, [this] {
        m_hiddenRows = 0; // the header forgets hidden rows with the rows
        m_rowOfMac.clear();
        m_bRowOfMacStale = false;
        ScheduleCountLine();
    });
    // Called directly, not through the timer, so the label has its text before the event loop
    // runs.
    UpdateCountLine();
}

// The context menu and the export.

void CTrelvikDlg::FillDeviceListMenu(QMenu& menu)
{
    ListMenuState state;
    state.rowsSelected = !SelectedDeviceRows().empty();
    // An upgrade counts as a running command here, so the menu has one busy state to judge by.
    state.commandRunning = IsCommandRunning() || IsUpgradeRunning();
    for (const ListMenuItem& item : DeviceListMenu(state)) {
        // DeviceListMenu decides which items appear and whether they are enabled; the switch just
        // ties each to its slot. A new ListMenuCommand needs a case here, since action is used
        // right after the switch.
        QAction* action = nullptr;
        switch (item.command) {
        case ListMenuCommand::kExportList:
            action = menu.addAction(Text(item.text), this, &CTrelvikDlg::OnExportDeviceList);
            break;
        case ListMenuCommand::kBatchAddress:
            action = menu.addAction(Text(item.text), this, &CTrelvikDlg::OpenBatchAddressDialog);
            action->setObjectName(QStringLiteral("batchAddressAction"));
            break;
        case ListMenuCommand::kSearchTargets:
            action = menu.addAction(Text(item.text), this, &CTrelvikDlg::OpenSearchTargetsDialog);
            action->setObjectName(QStringLiteral("searchTargetsAction"));
            break;
        }
        action->setEnabled(item.enabled);
    }
}

// The enabled states are a snapshot taken while the menu is filled and do not follow later
// changes. That is why a new menu is built for each opening and deletes itself when closed.
QMenu* CTrelvikDlg::BuildDeviceListMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("deviceListMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    FillDeviceListMenu(*menu);
    return menu;
}

// Qt reports this position in viewport coordinates for a scroll area, so it is mapped through the
// viewport. Mapping it through the list widget would shift the menu by the header and frame.
void CTrelvikDlg::ShowDeviceListMenu(const QPoint& viewportPos)
{
    // The menu acts on the selected rows; opening it selects nothing and changes no field.
    // popup, not exec: a search's replies keep being listed while it is open.
    BuildDeviceListMenu()->popup(m_listDevice->viewport()->mapToGlobal(viewportPos));
}

// Walks the rows in list order and includes those the filter hides, so an export or a batch change
// gets the whole list and not just what is visible.
std::vector<DeviceRecord> CTrelvikDlg::ListedDeviceRecords() const
{
    std::vector<DeviceRecord> records;
    const int rows = m_listDevice->GetItemCount();
    records.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row)
        records.push_back(RowRecord(row));
    return records;
}

std::vector<DeviceRecord> CTrelvikDlg::RowRecords(const std::vector<int>& rows) const
{
    std::vector<DeviceRecord> records;
    records.reserve(rows.size());
    for (int row : rows)
        records.push_back(RowRecord(row));
    return records;
}

// Rebuilds a record from the row's column texts and the data attached to the row. A row without
// attached data gives the texts alone, and the other fields keep their defaults.
DeviceRecord CTrelvikDlg::RowRecord(int row) const
{
    DeviceRecord record;
    for (int c = 0; c < kDeviceColumnCount; ++c)
        record.texts[static_cast<std::size_t>(c)] = m_listDevice->GetItemText(row, c).toStdString();
    const ListItemData* item = m_listDevice->GetItemData(row);
    if (!item)
        return record;
    record.dwDeviceInfo = item->dwData;
    record.replyFrom = item->dwReplyFrom;
    record.via = RowVia(row);
    if (IsOnvifRow(row))
        record.protocol = DeviceProtocol::kOnvif;
    // Looked up by the item's pointer, so the row's number plays no part. An item with no entry
    // gets a default value.
    record.onvif = m_onvifDetails.value(item);
    return record;
}

void CTrelvikDlg::OnExportDeviceList()
{
    // The filter doubles as the format choice. It starts as CSV, so a chooser that sets just the
    // path gets a CSV file.
    QString filter = CsvExportFilter();
    QString path;
    if (m_exportFileChooser) {
        path = m_exportFileChooser(this, &filter);
    } else {
        QFileDialog dialog(this, TrText("导出列表"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({CsvExportFilter(), JsonExportFilter()});
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        // Keeps the default suffix in step with the filter: a name typed as "site" becomes
        // site.json under the JSON filter and site.csv otherwise.
        connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& chosen) {
            dialog.setDefaultSuffix(chosen == JsonExportFilter() ? QStringLiteral("json") : QStringLiteral("csv"));
        });
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            path = dialog.selectedFiles().front();
            filter = dialog.selectedNameFilter();
        }
    }
    // The path stays empty when the dialog is cancelled, and the export ends without a message.
    if (path.isEmpty())
        return;
    // The path goes in twice, in the encoding QFile uses for file names and as UTF-8. The format
    // follows the chosen filter, not the extension, so "a.json" saved under the CSV filter holds
    // CSV. An empty result means success.
    std::string failed =
        ExportDeviceList(QFile::encodeName(path).toStdString(), path.toStdString(),
                         filter == JsonExportFilter() ? ExportFormat::kJson : ExportFormat::kCsv, ListedDeviceRecords());
    if (!failed.empty())
        ShowMessage(Text(failed), QMessageBox::Warning);
}

// The filter and the count line.

bool CTrelvikDlg::RowMatchesFilter(int row) const
{
    if (m_filterText.empty())
        return true;
    const ListItemData* item = m_listDevice->GetItemData(row);
    // A row without attached data has no texts to compare, so it stays visible.
    if (!item)
        return true;
    std::vector<std::string> texts;
    texts.reserve(item->ppszTexts.size());
    for (const QString& text : item->ppszTexts)
        texts.push_back(text.toStdString());
    return FilterKeepsRow(texts, m_filterText);
}

// Judges the rows from first to last again, with the range cut to the list. An empty list gives
// last = -1 from the callers that pass the whole list, and the loop does not run.
void CTrelvikDlg::ApplyDeviceFilter(int first, int last)
{
    QItemSelectionModel* selection = m_listDevice->selectionModel();
    for (int row = std::max(first, 0); row <= last && row < m_listDevice->GetItemCount(); ++row) {
        bool hide = !RowMatchesFilter(row);
        // Skipping rows already in the right state keeps m_hiddenRows exact. With 2 rows hidden,
        // hiding another makes 3, and a second pass over the same rows leaves it at 3.
        if (m_listDevice->isRowHidden(row) == hide)
            continue;
        m_listDevice->setRowHidden(row, hide);
        m_hiddenRows += hide ? 1 : -1;
        // A command never acts on a row the user cannot see.
        if (hide && selection)
            selection->select(m_listDevice->model()->index(row, 0),
                              QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    ScheduleCountLine();
}

void CTrelvikDlg::OnFilterTextChanged(const QString& text)
{
    // Stored before the rows are judged, because RowMatchesFilter reads the member and not the
    // argument.
    m_filterText = text.toStdString();
    // Painting is held back while rows are hidden and shown, so a long list is repainted once at
    // the end.
    m_listDevice->setUpdatesEnabled(false);
    ApplyDeviceFilter(0, m_listDevice->GetItemCount() - 1);
    m_listDevice->setUpdatesEnabled(true);
}

// While the index is stale nothing is added to it, because RowOfMac will rebuild it from the whole
// list anyway.
void CTrelvikDlg::OnListRowsInserted(int first, int last)
{
    // The MAC index serves automatic searches only; a plain search's rows do not pay for it.
    if (m_watch.Merging() && !m_bRowOfMacStale)
        for (int row = first; row <= last; ++row) {
            if (IsOnvifRow(row))
                continue; // known by its endpoint and sender, which it gets after this: the index is made anew
            QString mac = m_listDevice->GetItemText(row, kColMac);
            if (!m_rowOfMac.contains(mac)) // an earlier row of the MAC stays the one
                m_rowOfMac.insert(mac, row);
        }
    if (!m_filterText.empty())
        ApplyDeviceFilter(first, last);
    ScheduleCountLine();
}

// A new text can make a row start or stop matching, so a changed row is judged again and may
// appear or vanish.
void CTrelvikDlg::OnListRowsChanged(int first, int last)
{
    if (!m_filterText.empty())
        ApplyDeviceFilter(first, last);
    ScheduleCountLine();
}

void CTrelvikDlg::OnListLayoutChanged()
{
    // A sort moved the rows: their numbers, and what the header hides, follow anew.
    m_bRowOfMacStale = true;
    // The recount has to come before ApplyDeviceFilter, which just adds or takes one for each row
    // it flips and would carry a wrong start value along.
    m_hiddenRows = 0;
    for (int row = 0; row < m_listDevice->GetItemCount(); ++row)
        m_hiddenRows += m_listDevice->isRowHidden(row) ? 1 : 0;
    ApplyDeviceFilter(0, m_listDevice->GetItemCount() - 1);
}

// Shown is listed minus hidden: 12 rows with 5 hidden give 7. The gone and viaTargets counts run
// over all listed rows, hidden ones included, and stay at their defaults when no merging is under
// way or no search targets are set.
QString CTrelvikDlg::DeviceCountText() const
{
    const int listed = m_listDevice->GetItemCount();
    DeviceCounts counts;
    counts.listed = static_cast<std::size_t>(listed);
    counts.shown = static_cast<std::size_t>(listed - m_hiddenRows);
    counts.filtered = !m_filterText.empty();
    if (m_watch.Merging())
        for (int row = 0; row < listed; ++row)
            counts.gone += IsRowGone(row) ? 1 : 0;
    counts.hasSearchTargets = !SearchTargets().targets.Empty();
    if (counts.hasSearchTargets)
        for (int row = 0; row < listed; ++row)
            counts.viaTargets += RowVia(row) == ReplyVia::kTarget ? 1 : 0;
    return Text(DeviceCountLine(counts));
}

// The null test allows calls before CreateSiteControls has made the timer. A timer already pending
// is left to run, so further changes do not push the update back.
void CTrelvikDlg::ScheduleCountLine()
{
    // Many rows change in one batch of replies: the line is set once after it.
    if (m_countLineTimer && !m_countLineTimer->isActive())
        m_countLineTimer->start();
}

void CTrelvikDlg::UpdateCountLine()
{
    // A timer started before the shutdown can still fire after it.
    if (m_bShutDown)
        return;
    QString text = DeviceCountText();
    if (text != m_staticDeviceCount->text())
        SetPlainText(*m_staticDeviceCount, text);
}

// Automatic search.

bool CTrelvikDlg::IsRowGone(int row) const
{
    // The dimmed flag is the one record of a gone row, so dimming or undimming a row also changes
    // the count line's gone figure.
    const ListItemData* item = m_listDevice->GetItemData(row);
    return item && item->bDimmed;
}

void CTrelvikDlg::OnAutoRefreshToggled(bool checked)
{
    if (!checked) {
        // Rows stay as they are; the next 搜索 starts the list afresh.
        m_autoRefreshTimer->stop();
        return;
    }
    // The first search comes a full interval after the box is ticked, not at once.
    m_autoRefreshTimer->start();
}

// Calling start on an active QTimer begins its interval anew. The isActive test keeps this from
// switching automatic search on while it is off.
void CTrelvikDlg::ResetSiteWatch()
{
    m_watch.Reset();
    // The next automatic search comes one interval after this one.
    if (m_autoRefreshTimer->isActive())
        m_autoRefreshTimer->start();
}

// Gives the row for an identity, or -1 when none is listed. The keys are what RowWatchIdentity
// returns, which for a camera is not the MAC column. The rebuild runs from the bottom up and
// insert replaces: if rows 2 and 5 share an identity, 5 goes in first and 2 then overwrites it.
int CTrelvikDlg::RowOfMac(const QString& mac)
{
    if (m_bRowOfMacStale) {
        m_rowOfMac.clear();
        for (int row = m_listDevice->GetItemCount() - 1; row >= 0; --row)
            m_rowOfMac.insert(RowWatchIdentity(row), row); // the top row of a MAC wins
        m_bRowOfMacStale = false;
    }
    return m_rowOfMac.value(mac, -1);
}

void CTrelvikDlg::OnAutoRefreshTick()
{
    // A tick refused here is dropped, not queued; the repeating timer asks again one interval
    // later.
    if (m_bShutDown || !AutomaticSearchStarts(IsUpgradeRunning(), m_searchRounds->SendingTargets()))
        return;
    if (!m_watch.Merging())
        m_bRowOfMacStale = true; // rows a plain search listed are not in the MAC index yet
    // Filled in row order, so identities[row] belongs to that row and the shades that come back
    // can be applied by the same index.
    std::vector<std::string> identities;
    identities.reserve(static_cast<std::size_t>(m_listDevice->GetItemCount()));
    for (int row = 0; row < m_listDevice->GetItemCount(); ++row)
        identities.push_back(RowWatchIdentity(row).toStdString());
    std::vector<RowShade> shades = m_watch.StartAutomaticSearch(identities);
    for (std::size_t row = 0; row < shades.size(); ++row)
        if (shades[row] != RowShade::kAsBefore)
            m_listDevice->SetItemDimmed(static_cast<int>(row), shades[row] == RowShade::kGrey);
    StartSearch();
    // Figures from the search before must not carry over into this one.
    m_searchLoss = {};
    m_shortfallTimer->start();
}

// The decoded record serves to find the matching row. The raw reply is passed on to AddDeviceReply
// just in case MergeRecord has to add a row.
void CTrelvikDlg::MergeDeviceReply(const ReplyBlock& reply, uint32_t replyFrom)
{
    std::optional<DeviceRecord> record = DecodeReply(reply, 0, m_codec, replyFrom);
    if (!record)
        return; // of no listed type, as in a plain search
    MergeRecord(*record, [&] { return AddDeviceReply(reply, replyFrom); });
}

void CTrelvikDlg::MergeProbeMatch(const ReceivedProbeMatch& match)
{
    std::optional<DeviceRecord> record = DecodeProbeMatch(match.match, 0, match.from);
    if (!record)
        return;
    MergeRecord(*record, [&] {
        // When no row was added, the index is still right and must not be marked stale; the false
        // also keeps MergeRecord from reporting the record as listed.
        if (!AddProbeMatch(match))
            return false;
        m_bRowOfMacStale = true; // a camera's row is known by its endpoint, not by the MAC column
        return true;
    });
}

// The watch decides what a record means for the list, and this method carries it out. The callback
// tells the watch which row holds an identity; a negative row means none, and the other fields
// then keep their defaults.
void CTrelvikDlg::MergeRecord(const DeviceRecord& record, const std::function<bool()>& addRow)
{
    MergeStep step = m_watch.Merge(record, [this](const std::string& identity) {
        ListedRow listed;
        listed.row = RowOfMac(QString::fromStdString(identity));
        if (listed.row >= 0) {
            listed.onvif = IsOnvifRow(listed.row);
            const ListItemData* item = m_listDevice->GetItemData(listed.row);
            listed.replyFrom = item ? item->dwReplyFrom : 0;
        }
        return listed;
    });
    switch (step.action) {
    case MergeAction::kAddRow:
        // The watch hears of the record after its row exists, so a refused add is not noted as
        // listed.
        if (addRow())
            m_watch.Listed(record);
        break;
    case MergeAction::kUpdateRow:
        // Asked before the update, while the row still has its old state to compare with the
        // record.
        if (IsOnvifRow(step.row) != record.IsOnvif())
            m_bRowOfMacStale = true; // a camera's row taken over by the family's reply: known by its MAC now
        UpdateRowFromRecord(step.row, record);
        break;
    case MergeAction::kUndimRow:
        m_listDevice->SetItemDimmed(step.row, false);
        break;
    }
}

void CTrelvikDlg::UpdateRowFromRecord(int row, const DeviceRecord& record)
{
    // Changed texts are set in place; the row keeps its number and its place.
    std::vector<std::string> shown;
    // A copy of the texts is taken first, so the comparison does not depend on the cells being
    // rewritten in the loop below.
    shown.reserve(kDeviceColumnCount);
    for (int c = 0; c < kDeviceColumnCount; ++c)
        shown.push_back(m_listDevice->GetItemText(row, c).toStdString());
    bool addressChanged = false;
    for (int c : ChangedColumns(shown, record)) {
        // A write can reach OnListRowsChanged through the model's dataChanged signal, so the
        // filter may hide or show the row during this loop.
        m_listDevice->SetItemText(row, c, QString::fromStdString(record.texts[static_cast<std::size_t>(c)]));
        addressChanged = addressChanged || c == kColIp;
    }
    // The row must be a listed one with attached data, as the pointer is used without a test.
    ListItemData* item = m_listDevice->GetItemData(row);
    item->dwData = record.dwDeviceInfo;
    // A changed IP column is enough to call SetRowReplyFrom, even when the sender is the same as
    // before.
    if (addressChanged || item->dwReplyFrom != record.replyFrom)
        SetRowReplyFrom(row, record.replyFrom);
    // Back at once; a second row of the same MAC (a plain search may list one
    // device under two addresses) follows at the next automatic search.
    m_listDevice->SetItemDimmed(row, false);
    ScheduleRowDump();
}

} // namespace trelvik

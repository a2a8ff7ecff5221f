// The device list of the Win32 dialog: rows shown as a search's replies arrive,
// the filter, 自动刷新 (the automatic search that merges replies by MAC and greys
// the rows of devices that stopped answering), the count and loss lines under the
// list, the column widths of the profile, and labels fitted to their texts.
#include "ui/win32/list_controls.h"
#include "ui/win32/trelvik_dlg.h"

#include "frontend/device_list_view.h"
#include "frontend/dialog_template.h"
#include "platform/app_profile.h"
#include "platform/column_layout.h"
#include "platform/language.h"
#include "platform/winsock_win32.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace trelvik::win {

namespace {

// How often a waiting search hands the rows it listed to the window.
constexpr std::chrono::milliseconds kRowBatchInterval{100};
// How much earlier than its interval the system may deliver a timer's tick.
constexpr std::chrono::milliseconds kTimerSlack{250};
// The grey of a row whose device stopped answering, as the Qt dialog draws it.
constexpr COLORREF kGoneRowColour = RGB(160, 160, 164);
// What the profile is named after, as the Qt dialog names it.
constexpr std::string_view kProfileName = "trelvik";
constexpr std::string_view kColumnSection = "ListCtrls";

HWND MakeControl(HWND dialog, const wchar_t* type, std::string_view text, DWORD style, DWORD extended, int id,
                 const DluRect& place)
{
    RECT r{place.x, place.y, place.x + place.cx, place.y + place.cy};
    ::MapDialogRect(dialog, &r);
    HWND control = ::CreateWindowExW(extended, type, WideFromUtf8(text).c_str(), WS_CHILD | style, r.left, r.top,
                                     r.right - r.left, r.bottom - r.top, dialog,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
    ::SendMessageW(control, WM_SETFONT, ::SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
    return control;
}

void SetControlText(HWND control, std::string_view utf8)
{
    ::SetWindowTextW(control, WideFromUtf8(utf8).c_str());
}

// A control's place in the dialog's client pixels.
RECT ClientRectOf(HWND dialog, HWND control)
{
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace

void MainDialog::CreateListControls()
{
    const DWORD shown = WS_VISIBLE | SS_NOPREFIX;
    MakeControl(m_window, L"Static", "", shown | SS_LEFTNOWORDWRAP, 0, kIdDeviceCount, kCountLineDlu);
    // Hidden while nothing is amiss.
    MakeControl(m_window, L"Static", "", SS_NOPREFIX | SS_LEFTNOWORDWRAP, 0, kIdSearchShortfall, kShortfallLineDlu);
    // Made after the template's controls: last in the tab order, as in the Qt dialog.
    MakeControl(m_window, L"Static", Tr("筛选"), shown | SS_LEFT, 0, kIdFilterLabel, kFilterLabelDlu);
    HWND filter = MakeControl(m_window, L"Edit", "", WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL,
                              0, kIdFilter, kFilterFieldDlu);
    // Its shortcut, shown while the field is empty.
    ::SendMessageW(filter, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(L"Ctrl+F"));
    HWND autoRefresh = MakeControl(m_window, L"Button", Tr("自动刷新"), WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0,
                                   kIdAutoRefresh, kAutoRefreshBoxDlu);

    INITCOMMONCONTROLSEX tips{sizeof(tips), ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&tips);
    HWND tip = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, m_window, nullptr, nullptr, nullptr);
    std::wstring tipText = WideFromUtf8(FillText(Tr("每 %1 秒搜索一次（设置 AutoRefreshSeconds）；不清空列表"),
                                                 {std::to_string(m_settings.autoRefreshSeconds)}));
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_window;
    tool.uId = reinterpret_cast<UINT_PTR>(autoRefresh);
    tool.lpszText = tipText.data();
    ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    CreateRowTip();
    UpdateCountLine();
}

void MainDialog::LoadColumnWidths()
{
    // Read once, never written: the profile stays as the user made it.
    std::optional<std::vector<uint8_t>> value = ReadProfileBinary(
        AppProfilePath(kProfileName), kColumnSection, std::to_string(IDC_LIST_DEVICE));
    if (!value || value->empty())
        return;
    if (std::optional<std::vector<int>> widths = ParseColumnLayout(*value, kDeviceColumnCount))
        for (int column = 0; column < kDeviceColumnCount; ++column)
            ListView_SetColumnWidth(m_list, column, (*widths)[static_cast<std::size_t>(column)]);
}

void MainDialog::StartSearchWorker(bool automatic)
{
    TakeNewTargets();
    ::EnableWindow(::GetDlgItem(m_window, IDC_BT_SEARCH), FALSE);
    m_searchRowsSeen = 0;
    SearchSession* session = m_session.get();
    WindowMailbox* mail = &m_mail;
    // The worker reaches the dialog through its mailbox alone; what it files runs on
    // the window thread.
    m_searchWorker = std::thread([this, mail, session, automatic] {
        // The rows listed so far go to the window while the search waits on.
        std::size_t posted = 0;
        auto postRows = [&](const SearchProgress&) {
            const std::vector<DeviceRecord>& rows = session->Devices().Rows();
            if (rows.size() <= posted)
                return;
            SearchRows batch;
            batch.first = posted;
            batch.rows.assign(rows.begin() + static_cast<std::ptrdiff_t>(posted), rows.end());
            posted = rows.size();
            mail->Post([this, batch = std::move(batch)]() mutable { OnSearchRows(std::move(batch)); });
        };
        SearchOutcome outcome;
        outcome.automatic = automatic;
        outcome.sockets = session->Search(kDefaultSearchWait, postRows, kRowBatchInterval);
        outcome.rows = session->Devices().Rows();
        outcome.loss = session->LastLoss();
        outcome.notListed = session->Devices().NotListed();
        mail->PostUntilWoken([this, outcome = std::move(outcome)]() mutable { OnSearchDone(std::move(outcome)); });
    });
}

void MainDialog::OnSearchRows(SearchRows batch)
{
    if (m_watch.Merging()) {
        MergeRows(batch.rows);
    } else {
        // A plain search started the list empty: its rows are the search's, in order.
        for (std::size_t at = 0; at < batch.rows.size(); ++at)
            if (batch.first + at >= m_rows.size())
                AppendRow(std::move(batch.rows[at]));
    }
    m_searchRowsSeen = batch.first + batch.rows.size();
    UpdateCountLine();
}

void MainDialog::ShowSearchOutcome(SearchOutcome& outcome)
{
    if (outcome.automatic) {
        // Merged again whole: a merge of an unchanged row changes nothing, and a row
        // a later reply changed (an ONVIF camera's taken over by the family's) follows.
        MergeRows(outcome.rows);
    } else {
        for (std::size_t row = 0; row < outcome.rows.size(); ++row) {
            if (row >= m_rows.size()) {
                AppendRow(std::move(outcome.rows[row]));
                continue;
            }
            if (row >= m_searchRowsSeen || outcome.rows[row].texts == m_rows[row].texts)
                continue;
            // Its number is the list's.
            outcome.rows[row].texts[kColIndex] = m_rows[row].texts[kColIndex];
            m_rows[row] = std::move(outcome.rows[row]);
            ShowRowTexts(row);
        }
    }
    m_searchRowsSeen = 0;
    SetShortfallLine(SearchShortfallLine(outcome.loss, outcome.notListed, m_settings.maxDevices));
    UpdateCountLine();
}

void MainDialog::ClearRows()
{
    ListView_DeleteAllItems(m_list);
    m_rows.clear();
    m_order.clear();
    m_grey.clear();
    // The sort column, its direction and arrow stay; rows of the new search come in
    // their order of arrival below, as after a sort.
    SetShortfallLine({});
    UpdateCountLine();
}

void MainDialog::AppendRow(DeviceRecord record)
{
    const std::size_t row = m_rows.size();
    record.texts[kColIndex] = std::to_string(m_order.size() + 1);
    m_rows.push_back(std::move(record));
    m_grey.push_back(0);
    m_order.push_back(row);
    if (FilterKeepsRow(m_rows[row].texts, m_filterText))
        InsertItem(row, ListView_GetItemCount(m_list));
}

void MainDialog::InsertItem(std::size_t row, int at)
{
    std::wstring first = WideFromUtf8(m_rows[row].texts[0]);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = at;
    item.pszText = first.data();
    item.lParam = static_cast<LPARAM>(row);
    int made = static_cast<int>(::SendMessageW(m_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    for (int column = 1; column < kDeviceColumnCount; ++column) {
        std::wstring text = WideFromUtf8(m_rows[row].texts[static_cast<std::size_t>(column)]);
        LVITEMW sub{};
        sub.iSubItem = column;
        sub.pszText = text.data();
        ::SendMessageW(m_list, LVM_SETITEMTEXTW, static_cast<WPARAM>(made), reinterpret_cast<LPARAM>(&sub));
    }
}

void MainDialog::ShowRowTexts(std::size_t row)
{
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = static_cast<LPARAM>(row);
    const int item = static_cast<int>(::SendMessageW(m_list, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                                     reinterpret_cast<LPARAM>(&find)));
    const bool kept = FilterKeepsRow(m_rows[row].texts, m_filterText);
    if ((item >= 0) != kept) {
        // Into the filter's rows or out of them: the list is shown again in its order.
        ShowFilteredRows();
        return;
    }
    if (item < 0)
        return;
    for (int column = 0; column < kDeviceColumnCount; ++column) {
        std::wstring text = WideFromUtf8(m_rows[row].texts[static_cast<std::size_t>(column)]);
        LVITEMW sub{};
        sub.iSubItem = column;
        sub.pszText = text.data();
        ::SendMessageW(m_list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&sub));
    }
}

void MainDialog::MergeRows(const std::vector<DeviceRecord>& records)
{
    // The top row of each watch identity, in the list's order.
    std::unordered_map<std::string, std::size_t> rowOf;
    for (auto at = m_order.rbegin(); at != m_order.rend(); ++at)
        rowOf[WatchIdentity(m_rows[*at])] = *at;
    auto listedRow = [&](const std::string& identity) {
        ListedRow listed;
        if (auto found = rowOf.find(identity); found != rowOf.end()) {
            // The watch asks only whether there is a row; the row's index in m_rows says so.
            listed.row = static_cast<int>(found->second);
            listed.onvif = m_rows[found->second].IsOnvif();
            listed.replyFrom = m_rows[found->second].replyFrom;
        }
        return listed;
    };
    bool shading = false;
    for (const DeviceRecord& record : records) {
        const MergeStep step = m_watch.Merge(record, listedRow);
        const std::size_t row = step.row >= 0 ? static_cast<std::size_t>(step.row) : 0;
        switch (step.action) {
        case MergeAction::kAddRow:
            // The list's bound holds across automatic searches too.
            if (m_rows.size() >= m_settings.maxDevices)
                break;
            AppendRow(record);
            rowOf.emplace(WatchIdentity(record), m_rows.size() - 1);
            m_watch.Listed(record);
            break;
        case MergeAction::kUpdateRow: {
            DeviceRecord& shown = m_rows[row];
            const std::vector<std::string> texts(shown.texts.begin(), shown.texts.end());
            std::vector<int> changed = ChangedColumns(texts, record);
            for (int column : changed)
                shown.texts[static_cast<std::size_t>(column)] = record.texts[static_cast<std::size_t>(column)];
            shown.dwDeviceInfo = record.dwDeviceInfo;
            shown.replyFrom = record.replyFrom;
            shown.via = record.via;
            if (shown.IsOnvif() && !record.IsOnvif()) {
                // A camera's row taken over by the family's reply: a family row, known by its MAC now.
                shown.protocol = record.protocol;
                rowOf.emplace(WatchIdentity(shown), row);
            }
            shading = shading || m_grey[row] != 0;
            m_grey[row] = 0;
            if (!changed.empty())
                ShowRowTexts(row);
            break;
        }
        case MergeAction::kUndimRow:
            shading = shading || m_grey[row] != 0;
            m_grey[row] = 0;
            break;
        }
    }
    if (shading)
        ::InvalidateRect(m_list, nullptr, FALSE);
}

void MainDialog::ShowFilteredRows()
{
    std::set<std::size_t> selected;
    for (int item : SelectedItems())
        if (const DeviceRecord* record = RowOfItem(item))
            selected.insert(static_cast<std::size_t>(record - m_rows.data()));
    ::SendMessageW(m_list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(m_list);
    for (std::size_t row : m_order) {
        if (!FilterKeepsRow(m_rows[row].texts, m_filterText))
            continue;
        const int at = ListView_GetItemCount(m_list);
        InsertItem(row, at);
        // A row the filter keeps stays selected; a hidden one is no command's row.
        if (selected.count(row))
            ListView_SetItemState(m_list, at, LVIS_SELECTED, LVIS_SELECTED);
    }
    ::SendMessageW(m_list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(m_list, nullptr, TRUE);
}

void MainDialog::OnFilterChanged()
{
    if (!m_list)
        return; // the field is being made
    m_filterText = FieldText(kIdFilter);
    ShowFilteredRows();
    UpdateCountLine();
}

void MainDialog::OnAutoRefreshToggled()
{
    if (::IsDlgButtonChecked(m_window, kIdAutoRefresh) == BST_CHECKED) {
        ::SetTimer(m_window, kAutoRefreshTimer, static_cast<UINT>(m_settings.autoRefreshSeconds * 1000), nullptr);
        m_autoRefreshFrom = std::chrono::steady_clock::now();
    } else
        ::KillTimer(m_window, kAutoRefreshTimer); // rows stay; the next 搜索 lists afresh
}

void MainDialog::ResetListWatch()
{
    m_watch.Reset();
    // The next automatic search comes one interval after this one.
    OnAutoRefreshToggled();
}

std::optional<std::size_t> MainDialog::ListedPositionOfItem(int item) const
{
    const DeviceRecord* record = RowOfItem(item);
    if (!record)
        return std::nullopt;
    auto at = std::find(m_order.begin(), m_order.end(), static_cast<std::size_t>(record - m_rows.data()));
    if (at == m_order.end())
        return std::nullopt;
    return static_cast<std::size_t>(at - m_order.begin());
}

void MainDialog::OnAutoRefreshTick()
{
    // One worker at a time: while the last search (or a device command) still runs,
    // the tick is skipped, so a long search is never started over before its end.
    if (!AutomaticSearchStarts(m_upgrade && m_upgrade->Running(), m_searchWorker.joinable()))
        return;
    // WM_TIMER may be posted by anyone: a tick counts while 自动刷新 is ticked, once
    // per interval of the timer's own schedule, a late tick as well as an early one.
    const std::chrono::seconds interval(static_cast<std::chrono::seconds::rep>(m_settings.autoRefreshSeconds));
    const auto since = std::chrono::steady_clock::now() - m_autoRefreshFrom;
    if (::IsDlgButtonChecked(m_window, kIdAutoRefresh) != BST_CHECKED || since < interval - kTimerSlack)
        return;
    m_autoRefreshFrom += interval * ((since + kTimerSlack) / interval);
    std::vector<std::string> identities;
    identities.reserve(m_order.size());
    for (std::size_t row : m_order)
        identities.push_back(WatchIdentity(m_rows[row]));
    std::vector<RowShade> shades = m_watch.StartAutomaticSearch(identities);
    for (std::size_t at = 0; at < shades.size() && at < m_order.size(); ++at)
        if (shades[at] != RowShade::kAsBefore)
            m_grey[m_order[at]] = shades[at] == RowShade::kGrey ? 1 : 0;
    ::InvalidateRect(m_list, nullptr, FALSE);
    SetShortfallLine({});
    UpdateCountLine();
    StartSearchWorker(true);
}

void MainDialog::CreateRowTip()
{
    // A tip of the dialog's own over the whole list, its text asked for each time it
    // shows: the list view's own info tip is not drawn by every system's list (Wine's
    // report view has none).
    m_rowTip = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_window, nullptr, nullptr, nullptr);
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_window;
    tool.uId = reinterpret_cast<UINT_PTR>(m_list);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(m_rowTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // A sender's note runs longer than a line of the list.
    ::SendMessageW(m_rowTip, TTM_SETMAXTIPWIDTH, 0, 400);
    ::SetWindowSubclass(m_list, &MainDialog::ListTipProcedure, 0, reinterpret_cast<DWORD_PTR>(this));
}

void MainDialog::OnRowTipText(NMTTDISPINFOW& info)
{
    POINT at{};
    ::GetCursorPos(&at);
    ::ScreenToClient(m_list, &at);
    LVHITTESTINFO hit{};
    hit.pt = at;
    m_rowTipItem = ListView_HitTest(m_list, &hit);
    const DeviceRecord* record = RowOfItem(m_rowTipItem);
    // No text, no tip: a row whose reply came from its own address has nothing to say.
    m_rowTipText = record ? WideFromUtf8(ReplyFromNote(record->Ip(), record->replyFrom)) : std::wstring();
    info.lpszText = m_rowTipText.data();
}

LRESULT CALLBACK MainDialog::ListTipProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                              DWORD_PTR data)
{
    auto* self = reinterpret_cast<MainDialog*>(data);
    if (message == WM_MOUSEMOVE && self->m_rowTip) {
        // The whole list is one tool: a new row under the pointer takes the tip
        // down, so that it asks again for the next row's text.
        LVHITTESTINFO hit{};
        hit.pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (ListView_HitTest(list, &hit) != self->m_rowTipItem)
            ::SendMessageW(self->m_rowTip, TTM_POP, 0, 0);
    }
    if (message == WM_NCDESTROY)
        ::RemoveWindowSubclass(list, &MainDialog::ListTipProcedure, 0);
    return ::DefSubclassProc(list, message, wParam, lParam);
}

void MainDialog::UpdateCountLine()
{
    DeviceCounts counts;
    counts.listed = m_rows.size();
    counts.shown = static_cast<std::size_t>(ListView_GetItemCount(m_list));
    counts.filtered = !m_filterText.empty();
    if (m_watch.Merging())
        counts.gone = static_cast<std::size_t>(std::count(m_grey.begin(), m_grey.end(), 1));
    counts.hasSearchTargets = m_session && !m_session->TargetPlan().targets.Empty();
    if (counts.hasSearchTargets)
        counts.viaTargets = static_cast<std::size_t>(std::count_if(
            m_rows.begin(), m_rows.end(), [](const DeviceRecord& row) { return row.via == ReplyVia::kTarget; }));
    SetControlText(::GetDlgItem(m_window, kIdDeviceCount), DeviceCountLine(counts));
}

void MainDialog::SetShortfallLine(const std::string& text)
{
    HWND line = ::GetDlgItem(m_window, kIdSearchShortfall);
    SetControlText(line, text);
    ::ShowWindow(line, text.empty() ? SW_HIDE : SW_SHOW);
}

LRESULT MainDialog::OnListCustomDraw(NMLVCUSTOMDRAW& draw) const
{
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        auto row = static_cast<std::size_t>(draw.nmcd.lItemlParam);
        if (row < m_grey.size() && m_grey[row]) {
            draw.clrText = kGoneRowColour;
            return CDRF_NEWFONT;
        }
    }
    return CDRF_DODEFAULT;
}

void MainDialog::FitLabelsToTexts()
{
    // A text longer than its label (English ones may be) would wrap out of sight: the
    // label grows to the right into the free space before the next control on its
    // line. Its place stays the template's, and a text that fits changes nothing.
    RECT dialog{};
    ::GetClientRect(m_window, &dialog);
    for (const ControlTemplate& control : kDialog102Controls) {
        if (control.kind != ControlKind::kLabel || control.id == IDC_STATIC)
            continue;
        HWND label = ::GetDlgItem(m_window, control.id);
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(label)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(::GetWindowTextW(label, text.data(), static_cast<int>(text.size()))));
        HDC dc = ::GetDC(label);
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(label, WM_GETFONT, 0, 0)));
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        ::SelectObject(dc, old);
        ::ReleaseDC(label, dc);
        const RECT box = ClientRectOf(m_window, label);
        if (size.cx <= box.right - box.left)
            continue;
        LONG room = dialog.right;
        for (const ControlTemplate& other : kDialog102Controls) {
            HWND next = ::GetDlgItem(m_window, other.id);
            if (other.id == control.id || other.id == IDC_STATIC || !next || !::IsWindowVisible(next))
                continue;
            const RECT r = ClientRectOf(m_window, next);
            if (r.left >= box.right && r.top < box.bottom && r.bottom > box.top)
                room = std::min(room, r.left);
        }
        const LONG width = std::min<LONG>(size.cx, room - box.left);
        if (width > box.right - box.left)
            ::SetWindowPos(label, nullptr, 0, 0, width, box.bottom - box.top, SWP_NOMOVE | SWP_NOZORDER);
    }
}

} // namespace trelvik::win

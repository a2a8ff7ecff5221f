#include "ui/win32/trelvik_dlg.h"
#include "frontend/command_rest.h"
#include "frontend/modify_ip_flow.h"
#include "ui/win32/list_controls.h"

#include "frontend/dialog_template.h"
#include "frontend/list_sort.h"
#include "discovery/search_rounds.h"
#include "discovery/search_setup.h"
#include "discovery/search_targets.h"
#include "discovery/search_transport.h"
#include "discovery/device_target.h"
#include "netconfig/address_check.h"
#include "netconfig/modify_ip.h"
#include "netconfig/target_clash.h"
#include "platform/decimal_text.h"
#include "platform/ipv4.h"
#include "platform/language.h"
#include "platform/local_interfaces.h"
#include "platform/open_url.h"
#include "web/web_page.h"
#include "platform/winsock_win32.h"
#include "ui/win32/list_menu.h"
#include "ui/win32/message_caption.h"
#include "platform/debug_trace.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include <utility>

namespace trelvik::win {

namespace {

void SetText(HWND control, std::string_view utf8)
{
    ::SetWindowTextW(control, WideFromUtf8(utf8).c_str());
}

// How two rows compare in a column by the list's sort rule.
int CompareTexts(int column, const std::string& a, const std::string& b)
{
    if (column == kColIp) {
        uint32_t va = AddressSortKey(a);
        uint32_t vb = AddressSortKey(b);
        return va < vb ? -1 : (va > vb ? 1 : 0);
    }
    std::wstring wa = WideFromUtf8(a);
    std::wstring wb = WideFromUtf8(b);
    return ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, 0, wa.c_str(), -1, wb.c_str(), -1, nullptr, nullptr, 0) -
           CSTR_EQUAL;
}

// The list view's own sort promises no stability, so it is handed each row's rank
// from a stable sort of the order shown.
int CALLBACK CompareRanks(LPARAM first, LPARAM second, LPARAM ranks)
{
    const auto& rank = *reinterpret_cast<const std::vector<int>*>(ranks);
    return rank[static_cast<std::size_t>(first)] - rank[static_cast<std::size_t>(second)];
}

// The dialog whose Ctrl+F the thread's hook serves: one main dialog per thread.
thread_local MainDialog* t_shortcutDialog = nullptr;

} // namespace

MainDialog::MainDialog(Settings settings) : m_settings(std::move(settings)), m_codec(m_settings.deviceCodePage) {}

MainDialog::~MainDialog()
{
    RemoveShortcutHook();
    JoinSearchWorker();
    JoinCommandWorker();
}

INT_PTR MainDialog::Run(HINSTANCE instance)
{
    return ::DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_TRELVIK_DIALOG), nullptr, &MainDialog::Procedure,
                             reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK MainDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<MainDialog*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_window = window;
    }
    auto* self = reinterpret_cast<MainDialog*>(::GetWindowLongPtrW(window, DWLP_USER));
    return self ? self->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR MainDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (std::optional<INT_PTR> handled = OnHostMessage(message, wParam, lParam))
        return *handled;
    // Past the host's Add: a control's message that another thread or program sent
    // is no control's, and its lParam may point anywhere.
    if (IsControlMessage(message) && !m_controlGuard.FromOwnThread(message, wParam, lParam))
        return TRUE;
    if (std::optional<INT_PTR> handled = m_skin.Handle(message, wParam, lParam))
        return *handled;
    switch (message) {
    case WM_INITDIALOG:
        OnInit();
        // The focus goes to 搜索, the first tab stop.
        return TRUE;
    case WM_COMMAND:
        OnCommand(wParam, lParam);
        return TRUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDC_LIST_DEVICE && header->code == LVN_COLUMNCLICK) {
            OnColumnClick(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
            return TRUE;
        }
        if (header->idFrom == IDC_LIST_DEVICE && header->code == NM_DBLCLK) {
            OpenWebPage(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
            return TRUE;
        }
        if (header->idFrom == IDC_LIST_DEVICE && header->code == NM_CLICK) {
            OnListClick(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
            return TRUE;
        }
        if (header->hwndFrom == m_rowTip && m_rowTip && header->code == TTN_GETDISPINFOW) {
            OnRowTipText(*reinterpret_cast<NMTTDISPINFOW*>(lParam));
            return TRUE;
        }
        if (header->idFrom == IDC_LIST_DEVICE && header->code == NM_CUSTOMDRAW) {
            ::SetWindowLongPtrW(m_window, DWLP_MSGRESULT,
                                OnListCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)));
            return TRUE;
        }
        return FALSE;
    }
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(wParam) != m_list)
            return FALSE;
        OnContextMenu(wParam, lParam);
        return TRUE;
    case kMailMessage:
        m_mail.RunFiled();
        return TRUE;
    case WM_SETCURSOR:
        // A device command's wait shows in the window's cursor, as the core says it does.
        if (m_commandWorker.joinable() && RestStyleOf(RunningCommand::kDeviceCommand).busyCursor) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            ::SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_TIMER:
        if (wParam == kAutoRefreshTimer)
            OnAutoRefreshTick();
        return TRUE;
    case WM_CLOSE:
        if (m_upgrade && m_upgrade->DeferClose(CloseSource::kUser))
            return TRUE;
        Close();
        return TRUE;
    }
    return FALSE;
}

void MainDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    // A control's command carries the control's handle; Enter comes as 搜索's (its
    // default button) and Escape's IDCANCEL does nothing. An id without its handle
    // is no click.
    if (lParam == 0 || reinterpret_cast<HWND>(lParam) != ::GetDlgItem(m_window, id))
        return;
    if (m_upgrade && m_upgrade->Rests(id))
        return; // the upgrade is modal: no other command meanwhile
    if (m_commandWorker.joinable() && CommandRests(RunningCommand::kDeviceCommand, id))
        return; // a device command runs: its fellows rest
    switch (id) {
    case IDC_BT_SEARCH:
        OnSearch();
        return;
    case IDC_BT_MODIFY_IP:
        OnModifyIp();
        return;
    case IDC_BT_PING:
        OnPing();
        return;
    case IDC_BT_OPEN_WEB:
        for (int item : SelectedItems())
            OpenWebPage(item);
        return;
    case IDC_BT_GET_FIRM_VER:
        OnGetFirmwareVersion();
        return;
    case IDC_BT_GET_P2P:
        OnGetP2p();
        return;
    case IDC_BT_SET_P2P:
        OnSetP2p();
        return;
    case IDC_CK_DHCP:
        OnDhcp();
        return;
    case IDC_BT_ADD_FILE:
        m_upgrade->OnAddFile();
        return;
    case IDC_BT_UPGRADE: {
        std::vector<DeviceRecord> rows;
        for (int item : SelectedItems())
            if (const DeviceRecord* record = RowOfItem(item))
                rows.push_back(*record);
        m_upgrade->OnUpgrade(rows, m_picked);
        return;
    }
    case IDC_BT_CLOSE:
        Close();
        return;
    case kIdFilter:
        if (HIWORD(wParam) == EN_CHANGE)
            OnFilterChanged();
        return;
    case kIdAutoRefresh:
        OnAutoRefreshToggled();
        return;
    }
}

void MainDialog::OnContextMenu(WPARAM, LPARAM lParam)
{
    // The menu's choice comes back from the menu itself, not as a message anyone could post.
    ListMenuState state;
    state.rowsSelected = !SelectedItems().empty();
    // A search's worker holds the sockets a batch sends on.
    state.commandRunning = m_searchWorker.joinable() || m_commandWorker.joinable() || m_upgrade->Running();
    switch (ShowListMenu(m_window, m_list, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, state)) {
    case kMenuExportList:
        ExportList(m_window, ListedRows());
        return;
    case kMenuBatchAddress:
        OnBatchAddress();
        return;
    case kMenuSearchTargets:
        OnSearchTargets();
        return;
    }
}

void MainDialog::OnInit()
{
    SetText(m_window, kDialogTitle);
    for (const RuntimeText& text : kRuntimeTexts)
        SetText(::GetDlgItem(m_window, text.id), Tr(text.text));
    FitLabelsToTexts();
    m_list = ::GetDlgItem(m_window, IDC_LIST_DEVICE);
    m_mail.Open(m_window);
    m_controlGuard.Watch(m_window, &MainDialog::IsHostAdd);
    // Enter presses 搜索, with the button's handle as a click gives it.
    ::SendMessageW(m_window, DM_SETDEFID, IDC_BT_SEARCH, 0);
    m_skin.Attach(m_window);
    InitColumns();
    LoadColumnWidths();
    CreateListControls();
    m_upgrade = std::make_unique<UpgradeCommand>(m_window, m_mail, m_settings, m_codec, [this] { Close(); });
    // The edit form starts as the core's form does.
    const NetworkForm form;
    const std::pair<int, uint32_t> starts[] = {{IDC_IP_ORIG, form.origIp},   {IDC_IP_NEW, form.newIp},
                                               {IDC_IP_NETMASK, form.netMask}, {IDC_IP_GATEWAY, form.gateway},
                                               {IDC_IP_DNS, form.dns}};
    for (const auto& [id, address] : starts)
        SetAddress(id, address);
    ::CheckDlgButton(m_window, IDC_CK_DHCP, form.useDhcp ? BST_CHECKED : BST_UNCHECKED);

    SearchSetup setup = SearchSetupOf(m_settings);
    m_session = std::make_unique<SearchSession>(AllowedInterfaces(setup.interfaces), m_codec,
                                                DiscoveryOptionsFromEnvironment());
    m_session->SetMaxDevices(setup.maxDevices);
    if (setup.plan)
        m_session->SetTargetPlan(std::move(*setup.plan));
    else
        DebugTrace("SearchTargets ignored: %s", setup.targetsFault.c_str());
    m_session->SetProtocols(setup.protocols);

    // The dialog's modal loop is the system's: its keys reach a message filter hook
    // before they go to the control with the focus.
    t_shortcutDialog = this;
    m_shortcutHook = ::SetWindowsHookExW(WH_MSGFILTER, &MainDialog::ShortcutHook, nullptr, ::GetCurrentThreadId());
    // Said once the window is up, so that the box has the dialog to sit on.
    if (!m_startNotice.empty())
        m_mail.Post([this, text = std::move(m_startNotice)] {
            // Shown by the dialog's loop only once its queue is empty: before the box.
            ::ShowWindow(m_window, SW_SHOWNORMAL);
            ShowMessage(text, MB_OK);
        });
}

LRESULT CALLBACK MainDialog::ShortcutHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == MSGF_DIALOGBOX && t_shortcutDialog &&
        t_shortcutDialog->OnShortcutKey(*reinterpret_cast<const MSG*>(lParam)))
        return TRUE;
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

void MainDialog::RemoveShortcutHook()
{
    if (m_shortcutHook)
        ::UnhookWindowsHookEx(m_shortcutHook);
    m_shortcutHook = nullptr;
    if (t_shortcutDialog == this)
        t_shortcutDialog = nullptr;
}

bool MainDialog::OnShortcutKey(const MSG& message)
{
    if (message.message != WM_KEYDOWN || message.wParam != 'F' || ::GetKeyState(VK_CONTROL) >= 0 ||
        ::GetKeyState(VK_MENU) < 0 || ::GetKeyState(VK_SHIFT) < 0)
        return false;
    // Keys of a message box or of the batch dialog are theirs.
    if (message.hwnd != m_window && !::IsChild(m_window, message.hwnd))
        return false;
    // As a tab to it would: the focus, and the text selected for typing over.
    ::SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(m_window, kIdFilter)), TRUE);
    return true;
}

void MainDialog::InitColumns()
{
    ListView_SetExtendedListViewStyleEx(m_list, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (int column = 0; column < kDeviceColumnCount; ++column) {
        std::wstring heading = WideFromUtf8(DeviceColumnHeading(column));
        LVCOLUMNW spec{};
        spec.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        spec.fmt = LVCFMT_LEFT;
        spec.cx = kDeviceColumns[static_cast<std::size_t>(column)].width;
        spec.pszText = heading.data();
        spec.iSubItem = column;
        ::SendMessageW(m_list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&spec));
    }
}

void MainDialog::OnSearch()
{
    // One search at a time: a press while one waits is ignored.
    if (m_searchWorker.joinable())
        return;
    // A plain search lists afresh; 自动刷新 merges into its rows from its next tick.
    ClearRows();
    ResetListWatch();
    StartSearchWorker(false);
}

void MainDialog::OnSearchDone(SearchOutcome outcome)
{
    JoinSearchWorker();
    TakeNewTargets();
    ::EnableWindow(::GetDlgItem(m_window, IDC_BT_SEARCH), TRUE);
    ShowSearchOutcome(outcome);
}

void MainDialog::OnColumnClick(int column)
{
    std::optional<ListSort> sort = SortAfterClick(m_sort, column);
    if (!sort || column >= kDeviceColumnCount)
        return;
    m_sort = *sort;
    // The rows the filter hides are sorted too: they come back in their places.
    std::vector<std::size_t>& shown = m_order;
    const auto at = static_cast<std::size_t>(column);
    std::stable_sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) {
        int order = CompareTexts(column, m_rows[a].texts[at], m_rows[b].texts[at]);
        return m_sort.ascending ? order < 0 : order > 0;
    });
    std::vector<int> ranks(m_rows.size(), 0);
    for (std::size_t rank = 0; rank < shown.size(); ++rank)
        ranks[shown[rank]] = static_cast<int>(rank);
    ListView_SortItems(m_list, CompareRanks, reinterpret_cast<LPARAM>(&ranks));
    Renumber();
    ShowSortArrow();
}

void MainDialog::ShowSortArrow()
{
    HWND header = ListView_GetHeader(m_list);
    for (int column = 0; column < kDeviceColumnCount; ++column) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        if (!Header_GetItem(header, column, &item))
            continue;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (column == m_sort.column)
            item.fmt |= m_sort.ascending ? HDF_SORTUP : HDF_SORTDOWN;
        Header_SetItem(header, column, &item);
    }
}

void MainDialog::Renumber()
{
    // Numbered in the whole list's order: a filtered row keeps the number it has unfiltered.
    for (std::size_t at = 0; at < m_order.size(); ++at)
        m_rows[m_order[at]].texts[kColIndex] = std::to_string(at + 1);
    const int count = ListView_GetItemCount(m_list);
    for (int item = 0; item < count; ++item) {
        const DeviceRecord* record = RowOfItem(item);
        if (!record)
            continue;
        std::wstring number = WideFromUtf8(record->texts[kColIndex]);
        LVITEMW sub{};
        sub.iSubItem = 0;
        sub.pszText = number.data();
        ::SendMessageW(m_list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&sub));
    }
}

uint32_t MainDialog::Address(int id) const
{
    DWORD address = 0;
    ::SendDlgItemMessageW(m_window, id, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
    return address;
}

void MainDialog::SetAddress(int id, uint32_t address)
{
    ::SendDlgItemMessageW(m_window, id, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
}

int MainDialog::ShowMessage(std::string_view text, UINT buttons)
{
    return ::MessageBoxW(m_window, WideFromUtf8(text).c_str(), MessageCaption().c_str(),
                         buttons | MB_ICONWARNING);
}

const DeviceRecord* MainDialog::RowOfItem(int item) const
{
    LVITEMW query{};
    query.mask = LVIF_PARAM;
    query.iItem = item;
    if (item < 0 || !::SendMessageW(m_list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query)))
        return nullptr;
    auto row = static_cast<std::size_t>(query.lParam);
    return row < m_rows.size() ? &m_rows[row] : nullptr;
}

std::vector<DeviceRecord> MainDialog::ListedRows() const
{
    // Every row, the ones the filter hides too: a request reaches their devices as well.
    std::vector<DeviceRecord> rows;
    rows.reserve(m_order.size());
    for (std::size_t row : m_order)
        rows.push_back(m_rows[row]);
    return rows;
}

std::vector<int> MainDialog::SelectedItems() const
{
    std::vector<int> items;
    for (int item = ListView_GetNextItem(m_list, -1, LVNI_SELECTED); item >= 0;
         item = ListView_GetNextItem(m_list, item, LVNI_SELECTED))
        items.push_back(item);
    return items;
}

void MainDialog::OnListClick(int item)
{
    const DeviceRecord* record = RowOfItem(item);
    if (!record)
        return;
    SetAddress(IDC_IP_ORIG, ParseDottedIp(record->Ip()));
    m_macCrc = LowByteOfDecimal(record->texts[kColMacCrc]);
    DebugTrace("crc8_chk_value return: m_dwMacCrcValue = %d\n", m_macCrc);
    m_picked.Take(PickRow(*record));
}

void MainDialog::OnDhcp()
{
    m_picked.Read(Address(IDC_IP_ORIG)); // the form is taken in, as by every command that reads it
    const bool manual = ::IsDlgButtonChecked(m_window, IDC_CK_DHCP) != BST_CHECKED;
    for (int id : kDhcpDisabledControls)
        ::EnableWindow(::GetDlgItem(m_window, id), manual);
    DebugTrace("m_bUseDHCP = %d \n", manual ? 0 : 1);
}

void MainDialog::OnModifyIp()
{
    ModifyIpRequest request;
    for (int item : SelectedItems())
        if (const DeviceRecord* record = RowOfItem(item))
            request.selected.push_back(*record);
    request.listed = ListedRows();
    NetworkForm& form = request.form;
    form.origIp = Address(IDC_IP_ORIG);
    form.newIp = Address(IDC_IP_NEW);
    form.netMask = Address(IDC_IP_NETMASK);
    form.gateway = Address(IDC_IP_GATEWAY);
    form.dns = Address(IDC_IP_DNS);
    form.useDhcp = ::IsDlgButtonChecked(m_window, IDC_CK_DHCP) == BST_CHECKED ? 1 : 0;
    form.macCrc = m_macCrc;
    m_picked.Read(form.origIp);
    form.replyFrom = m_picked.replyFrom; // 0 once 原IP is typed over: the typed address itself
    request.targetMac = m_picked.targetMac;
    ModifyIpActions actions;
    actions.showFilledIn = [this](const NetworkForm& filled) {
        SetAddress(IDC_IP_GATEWAY, filled.gateway);
        SetAddress(IDC_IP_DNS, filled.dns);
    };
    // A few sockets at 50 ms each: short enough to send from the window thread.
    actions.send = [this](const NetworkForm& sent, RoutedSend* routed) {
        return SendModifyIp(m_session->Transport(), sent, routed);
    };
    RunModifyIp(*m_upgrade, request, actions);
}

void MainDialog::OnPing()
{
    if (m_commandWorker.joinable())
        return;
    m_picked.Read(Address(IDC_IP_ORIG));
    // The 新IP field is tested, also when DHCP has disabled it; an address no device
    // can hold is not worth an echo.
    const uint32_t newIp = Address(IDC_IP_NEW);
    if (TargetRefusal refusal = CheckDeviceTarget(newIp, TargetOrigin::kTypedByUser);
        refusal != TargetRefusal::kNone) {
        ShowMessage(DeviceTargetMessage(refusal, FormatDottedIp(newIp)), MB_OK);
        return;
    }
    RunDeviceCommand([this, newIp] {
        std::string message = CheckNewAddress(newIp).message;
        return [this, message] { ShowMessage(message, MB_OK); };
    });
}

std::string MainDialog::FieldText(int id) const
{
    HWND field = ::GetDlgItem(m_window, id);
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
    return Utf8FromWide(text);
}

void MainDialog::SetField(int id, std::string_view utf8)
{
    SetText(::GetDlgItem(m_window, id), utf8);
}

// The device a web command acts on, unless a command already runs.
std::optional<WebTarget> MainDialog::IdleTarget()
{
    if (m_commandWorker.joinable())
        return std::nullopt;
    return FirstSelectedTarget();
}

std::optional<WebTarget> MainDialog::FirstSelectedTarget()
{
    const DeviceRecord* record = RowOfItem(ListView_GetNextItem(m_list, -1, LVNI_SELECTED));
    if (!record)
        return std::nullopt;
    WebTargetChoice choice = ChooseWebTarget({*record});
    if (!choice.refusal.empty())
        ShowMessage(choice.refusal, MB_OK);
    return choice.target;
}

void MainDialog::OpenWebPage(int item)
{
    const DeviceRecord* record = RowOfItem(item);
    if (!record)
        return;
    WebPageChoice choice = ChooseWebPage(*record);
    if (!choice.refusal.empty()) {
        ShowMessage(choice.refusal, MB_OK);
        return;
    }
    // A row without a usable address or port opens nothing.
    if (const std::optional<std::string>& url = choice.url) {
        std::string error;
        OpenUrl(*url, error);
    }
}

void MainDialog::OnGetFirmwareVersion()
{
    std::optional<WebTarget> target = IdleTarget();
    if (!target)
        return;
    RunDeviceCommand([this, target = *target, settings = m_settings] {
        FirmwareVersionResult result = GetFirmwareVersion(target, settings);
        return [this, result] { SetField(IDC_ED_FIRM_VER, result.version); };
    });
}

void MainDialog::OnGetP2p()
{
    std::optional<WebTarget> target = IdleTarget();
    if (!target)
        return;
    RunDeviceCommand([this, target = *target, settings = m_settings] {
        P2pGetResult result = GetP2pSettings(target, settings);
        return [this, result] {
            SetField(IDC_ED_P2P_ID, result.fields.deviceId);
            SetField(IDC_ED_P2P_PASSWORD, result.fields.password);
            SetField(IDC_ED_P2P_SERVER, result.fields.server);
        };
    });
}

void MainDialog::OnSetP2p()
{
    std::optional<WebTarget> target = IdleTarget();
    if (!target)
        return;
    P2pFields form{FieldText(IDC_ED_P2P_ID), FieldText(IDC_ED_P2P_PASSWORD), FieldText(IDC_ED_P2P_SERVER)};
    RunDeviceCommand([this, target = *target, form, settings = m_settings] {
        P2pSetResult result = SetP2pSettings(target, form, settings);
        return [this, result] {
            SetField(IDC_ED_P2P_ID, result.form.deviceId);
            SetField(IDC_ED_P2P_PASSWORD, result.form.password);
            SetField(IDC_ED_P2P_SERVER, result.form.server);
            // Fields the rules refuse are a warning; the device's verdict is plain news.
            ::MessageBoxW(m_window, WideFromUtf8(result.message).c_str(), MessageCaption().c_str(),
                          MB_OK | (result.outcome == P2pSetOutcome::kRefused ? MB_ICONWARNING : 0));
        };
    });
}

void MainDialog::RunDeviceCommand(std::function<ShowOutcome()> command)
{
    WindowMailbox* mail = &m_mail;
    RestDeviceCommands(true);
    m_commandWorker = std::thread([this, mail, command = std::move(command)] {
        mail->PostUntilWoken([this, show = command()] { OnCommandDone(show); });
    });
}

void MainDialog::OnCommandDone(const ShowOutcome& show)
{
    JoinCommandWorker();
    RestDeviceCommands(false);
    show();
}

void MainDialog::RestDeviceCommands(bool rest)
{
    if (!rest) {
        for (HWND button : std::exchange(m_restedButtons, {}))
            ::EnableWindow(button, TRUE);
        return;
    }
    // Those the upgrade or the DHCP box disabled stay as they were when it ends.
    for (int id : RestedControls(RunningCommand::kDeviceCommand))
        if (HWND button = ::GetDlgItem(m_window, id); button && ::IsWindowEnabled(button)) {
            ::EnableWindow(button, FALSE);
            m_restedButtons.push_back(button);
        }
}

void MainDialog::Close()
{
    // A waiting search ends at once; what it files for a window about to go is dropped.
    if (m_session)
        m_session->Interrupt();
    ::KillTimer(m_window, kAutoRefreshTimer);
    m_mail.Close();
    JoinSearchWorker();
    JoinCommandWorker();
    m_controlGuard.Unwatch();
    RemoveShortcutHook();
    ::EndDialog(m_window, IDCANCEL);
}

void MainDialog::JoinSearchWorker()
{
    if (m_searchWorker.joinable())
        m_searchWorker.join();
}

void MainDialog::JoinCommandWorker()
{
    if (m_commandWorker.joinable())
        m_commandWorker.join();
}

} // namespace trelvik::win

/*
 * Runs a modal dialog that gives a group of devices new addresses in one go.
 * MainDialog::OnBatchAddress gathers the listed rows, the selection and the address fields into a
 * BatchSetup, and RunBatchAddressDialog shows the dialog for it. Each edit or loaded plan file
 * passes through UpdatePlan, which rebuilds the preview and decides whether the run button is
 * enabled. OnRun hands copies to a worker thread that plans again with address checks, runs the
 * batch and files the outcome in the window's mailbox. ShowResult then takes it up on the window
 * thread, and the dialog accepts no second batch.
 */
#include "ui/win32/batch_address_dialog.h"
#include "ui/win32/file_choice.h"

#include "discovery/search_session.h"
#include "frontend/batch_preview.h"
#include "frontend/dialog_template.h"
#include "netconfig/address_check.h"
#include "platform/code_page.h"
#include "platform/debug_trace.h"
#include "platform/ipv4.h"
#include "platform/language.h"
#include "platform/local_interfaces.h"
#include "platform/winsock_win32.h"
#include "ui/win32/batch_address_dialog_ids.h"
#include "ui/win32/control_messages.h"
#include "ui/win32/trelvik_dlg.h"
#include "ui/win32/window_mailbox.h"

#include <commctrl.h>

#include <cstdio>

#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace trelvik::win {

namespace {

// What the worker hands back in one piece: the entries with their outcomes, and the report that
// tells whether the address check was unavailable.
struct BatchOutcomeNews {
    std::vector<BatchEntry> entries;
    BatchCheckReport report;
};

// Headings, widths and row texts are all arrays of this size and must keep the same column order.
constexpr int kPlanColumns = 4;

std::string Dotted(uint32_t address)
{
    return address ? FormatDottedIp(address) : std::string();
}

void SetText(HWND control, std::string_view utf8)
{
    ::SetWindowTextW(control, WideFromUtf8(utf8).c_str());
}

// Holds the state of one run of the dialog and lives on the stack of RunBatchAddressDialog. Its
// members belong to the window thread; the worker gets copies and a pointer to the mailbox.
class BatchDialog {
public:
    explicit BatchDialog(BatchSetup setup) : m_setup(std::move(setup)) {}

private:
    // The dialog procedure is a template outside the class and needs this to reach the private
    // Handle.
    friend INT_PTR CALLBACK ObjectDialogProcedure<BatchDialog>(HWND, UINT, WPARAM, LPARAM);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInit();
    std::string FieldText(int id) const;
    bool ReadField(int id, bool mayBeEmpty, uint32_t& out) const;
    // False when a field does not read as an address.
    bool ReadFields(BatchSettings& settings);
    // False also when the new-address rule refuses them; the fault is shown.
    bool ReadSettings(BatchSettings& settings);
    void ShowFault(const std::string& text);
    void UpdatePlan();
    void ShowEntries();
    void OnRun();
    void OnLoadPlan();
    // The plan's devices (found by MAC among the listed rows) replace the selected
    // ones, each with its line's address; false, with the reason shown, when the file
    // cannot be read or a line is invalid: the plan is then as it was.
    bool LoadPlan(const std::wstring& path);
    void ShowResult(BatchOutcomeNews news);
    // Escape's and the title bar's close, which may come posted: it closes only an idle dialog.
    static bool IsCancel(const MSG& message)
    {
        return message.message == WM_COMMAND && LOWORD(message.wParam) == IDCANCEL;
    }

    BatchSetup m_setup;
    HWND m_window = nullptr;
    HWND m_plan = nullptr;
    // LoadPlan replaces these with the devices a plan file names. Every preview starts again from
    // this list.
    std::vector<BatchEntry> m_picked;  // as picked, before any plan
    std::vector<BatchEntry> m_entries; // the plan shown, then the outcomes
    // While unset, the start field is read and required. Once a file has been loaded it stays set
    // for the rest of the dialog; another file can only replace it.
    std::optional<std::vector<PlanLine>> m_planLines; // a loaded plan file's lines
    // Filled only while LoadPlan has UpdatePlan show it, then cleared, so it does not block a
    // later run.
    std::string m_planFault;                          // why the last plan file was not loaded
    bool m_ready = false;              // the fields are filled: a change plans again
    // Set by OnRun before the worker starts. It holds back new plans, a second run and closing.
    bool m_running = false;
    // Set by ShowResult and never cleared, so the outcomes are not replaced by a new preview.
    bool m_done = false;
    WindowMailbox m_mail{kBatchMailMessage};
    ControlMessageGuard m_controlGuard;
    std::jthread m_worker; // last: joined before the mailbox goes
};

// Returns TRUE for a message dealt with here, or deliberately ignored, and FALSE to leave it to
// the dialog manager.
INT_PTR BatchDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A control's message that another thread or program sent is no control's.
    if (IsControlMessage(message) && !m_controlGuard.FromOwnThread(message, wParam, lParam))
        return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        OnInit();
        return TRUE;
    case WM_COMMAND:
        // Enter comes as 开始's, the default button's.
        if (!IsOwnControlCommand(m_window, wParam, lParam))
            return TRUE;
        switch (LOWORD(wParam)) {
        case IDC_BATCH_START:
        case IDC_BATCH_MASK:
        case IDC_BATCH_GATEWAY:
        case IDC_BATCH_DNS:
            // Edit controls also report focus changes and the like through WM_COMMAND; only a
            // changed text calls for a new plan.
            if (HIWORD(wParam) == EN_CHANGE)
                UpdatePlan();
            return TRUE;
        case IDC_BATCH_RUN:
            OnRun();
            return TRUE;
        case IDC_BATCH_LOAD_PLAN:
            OnLoadPlan();
            return TRUE;
        case IDCANCEL:
            // While the batch runs the dialog stays: its outcomes are still to come.
            if (!m_running) {
                // Mailbox and guard are shut down while the window still exists, before EndDialog
                // starts to take it down.
                m_mail.Close();
                m_controlGuard.Unwatch();
                ::EndDialog(m_window, IDCANCEL);
            }
            return TRUE;
        }
        return FALSE;
    case kBatchMailMessage:
        m_mail.RunFiled();
        return TRUE;
    }
    return FALSE;
}

void BatchDialog::OnInit()
{
    // The mailbox needs the window it wakes, so it is opened here, before any worker can be
    // started.
    m_mail.Open(m_window);
    m_controlGuard.Watch(m_window, &BatchDialog::IsCancel);
    SetText(m_window, Tr("批量修改IP"));
    const std::pair<int, const char*> labels[] = {{IDC_BATCH_START_LABEL, TrNoop("起始IP")},
                                                  {IDC_BATCH_MASK_LABEL, TrNoop("子网掩码")},
                                                  {IDC_BATCH_GATEWAY_LABEL, TrNoop("网关")},
                                                  {IDC_BATCH_DNS_LABEL, TrNoop("DNS")},
                                                  {IDC_BATCH_RUN, TrNoop("开始")},
                                                  {IDC_BATCH_LOAD_PLAN, TrNoop("载入计划…")}};
    for (const auto& [id, text] : labels)
        SetText(::GetDlgItem(m_window, id), Tr(text));
    const std::pair<int, uint32_t> fields[] = {{IDC_BATCH_START, m_setup.settings.start},
                                               {IDC_BATCH_MASK, m_setup.settings.mask},
                                               {IDC_BATCH_GATEWAY, m_setup.settings.gateway},
                                               {IDC_BATCH_DNS, m_setup.settings.dns}};
    // Setting a text makes an edit control send EN_CHANGE, which leads to UpdatePlan. As m_ready
    // is still false, those calls do nothing, and one plan is made at the end instead of several
    // from half-filled fields.
    for (const auto& [id, address] : fields)
        SetText(::GetDlgItem(m_window, id), Dotted(address));

    m_plan = ::GetDlgItem(m_window, IDC_BATCH_PLAN);
    ListView_SetExtendedListViewStyleEx(m_plan, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const char* headings[kPlanColumns] = {TrNoop("网卡地址"), TrNoop("原IP"), TrNoop("新IP"), TrNoop("结果")};
    const int widths[kPlanColumns] = {120, 95, 95, 130};
    for (int column = 0; column < kPlanColumns; ++column) {
        // The column structure takes a pointer to writable text, so the heading is kept in a local
        // string that lives until the message has been handled.
        std::wstring heading = WideFromUtf8(Tr(headings[column]));
        LVCOLUMNW spec{};
        spec.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        spec.fmt = LVCFMT_LEFT;
        spec.cx = widths[column];
        spec.pszText = heading.data();
        spec.iSubItem = column;
        ::SendMessageW(m_plan, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&spec));
    }
    m_picked = PickRows(m_setup.listed, m_setup.picked);
    m_entries = m_picked;
    m_ready = true;
    UpdatePlan();
}

std::string BatchDialog::FieldText(int id) const
{
    HWND field = ::GetDlgItem(m_window, id);
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
    return Utf8FromWide(text);
}

// Leaves out untouched when the text cannot be read, so the caller keeps the value it had before.
bool BatchDialog::ReadField(int id, bool mayBeEmpty, uint32_t& out) const
{
    std::optional<uint32_t> value = ReadBatchField(FieldText(id), mayBeEmpty);
    if (value)
        out = *value;
    return value.has_value();
}

void BatchDialog::ShowFault(const std::string& text)
{
    HWND fault = ::GetDlgItem(m_window, IDC_BATCH_FAULT);
    SetText(fault, text);
    ::ShowWindow(fault, text.empty() ? SW_HIDE : SW_SHOW);
}

bool BatchDialog::ReadFields(BatchSettings& settings)
{
    // Starting from the setup's settings carries along values that have no field here, such as the
    // check timeout. Reading stops at the first bad field, so after false the later ones still
    // hold the setup's values. Start and mask must be filled in; gateway and DNS may be empty.
    settings = m_setup.settings;
    // With a plan the lines name the addresses: the start field plays no part.
    return (m_planLines || ReadField(IDC_BATCH_START, false, settings.start)) &&
           ReadField(IDC_BATCH_MASK, false, settings.mask) && ReadField(IDC_BATCH_GATEWAY, true, settings.gateway) &&
           ReadField(IDC_BATCH_DNS, true, settings.dns);
}

// The last gate before a run: it reads the fields afresh instead of relying on the latest preview,
// and the check is made only when all the needed fields could be read.
bool BatchDialog::ReadSettings(BatchSettings& settings)
{
    bool ok = ReadFields(settings);
    BatchSettingsCheck check;
    if (ok)
        check = CheckBatchFields(settings, m_picked, m_planLines.has_value());
    ShowFault(m_planFault.empty() ? check.message : m_planFault);
    return ok && check.fault == NewAddressFault::kNone && m_planFault.empty();
}

void BatchDialog::UpdatePlan()
{
    // Too early while OnInit fills the fields, and too late once a batch has started: m_entries
    // then holds what the worker was given or the outcomes.
    if (!m_ready || m_running || m_done)
        return;
    // The input points into this object's members, so it must not be kept beyond the PreviewBatch
    // call.
    BatchPreviewInput input;
    input.picked = &m_picked;
    input.listed = &m_setup.listed;
    input.planLines = m_planLines ? &*m_planLines : nullptr;
    input.planFault = m_planFault;
    input.fieldsRead = ReadFields(input.settings);
    BatchPreview preview = PreviewBatch(input);
    // The entries are replaced as a whole by a plan made from m_picked, so repeated edits do not
    // build on one another.
    m_entries = std::move(preview.entries);
    ShowFault(preview.fault);
    ShowEntries();
    ::EnableWindow(::GetDlgItem(m_window, IDC_BATCH_RUN), preview.runnable);
}

void BatchDialog::ShowEntries()
{
    ListView_DeleteAllItems(m_plan);
    for (std::size_t row = 0; row < m_entries.size(); ++row) {
        const BatchEntry& entry = m_entries[row];
        const std::string texts[kPlanColumns] = {entry.mac, Dotted(entry.from), Dotted(entry.to),
                                                 BatchOutcomeText(entry, m_setup.listed)};
        std::wstring first = WideFromUtf8(texts[0]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(row);
        item.pszText = first.data();
        // The other columns are set at the index the control returns, not at the one asked for,
        // since the control decides where the row goes.
        int at = static_cast<int>(::SendMessageW(m_plan, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        for (int column = 1; column < kPlanColumns; ++column) {
            std::wstring text = WideFromUtf8(texts[column]);
            LVITEMW sub{};
            sub.iSubItem = column;
            sub.pszText = text.data();
            ::SendMessageW(m_plan, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
        }
    }
}

void BatchDialog::OnRun()
{
    BatchSettings settings;
    if (m_running || m_done || !ReadSettings(settings))
        return;
    // Set before the thread starts, so the dialog cannot be closed or planned again from here on.
    m_running = true;
    for (int id :
         {IDC_BATCH_RUN, IDC_BATCH_LOAD_PLAN, IDC_BATCH_START, IDC_BATCH_MASK, IDC_BATCH_GATEWAY, IDC_BATCH_DNS})
        ::EnableWindow(::GetDlgItem(m_window, id), FALSE);
    // The worker holds copies only and reaches the dialog through its mailbox.
    WindowMailbox* mail = &m_mail;
    try {
        m_worker = std::jthread([this, mail, entries = m_entries, picked = m_picked, plan = m_planLines,
                                 listed = m_setup.listed, interfaces = m_setup.interfaces,
                                 codePage = m_setup.deviceCodePage, wait = m_setup.searchWait, settings]() mutable {
            BatchOutcomeNews news;
            bool refused = false;
            BatchAddressChecker check = IcmpAddressChecker(settings.checkTimeout);
            if (plan) {
                // Lines are applied to the devices as picked, not to the previewed entries, which
                // already carry planned addresses.
                entries = picked;
                refused = PlanBatchFromLines(entries, listed, *plan, settings, check, news.report).has_value();
            } else {
                news.report = PlanBatch(entries, listed, settings, check);
            }
            // An unavailable address check or a refused plan skips the batch, so no device is
            // changed; the entries still go back to the window.
            if (!news.report.unavailable && !refused) {
                CodePageConverter codec(codePage);
                SearchSession session(AllowedInterfaces(interfaces), codec);
                // The confirmation looks for the family's devices alone.
                session.SetProtocols({.family = true, .onvif = false});
                RunBatch(session, entries, settings, wait);
            }
            news.entries = std::move(entries);
            mail->PostUntilWoken([this, news = std::move(news)]() mutable { ShowResult(std::move(news)); });
        });
    } catch (const std::system_error& error) {
        DebugTrace("batch thread not started: %s", error.what());
        m_running = false;
        UpdatePlan();
    }
}

// Qt's form of a filter list, "text (*.a *.b);;text (*)", as the system's dialog takes it.
std::wstring SystemFilter(std::string_view qtFilter)
{
    // Builds pairs of zero-ended strings, the shown text and then its patterns. The CSV filter of
    // OnLoadPlan gives "CSV 文件 (*.csv *.txt)", "*.csv;*.txt", "所有文件 (*)" and "*".
    std::wstring filter;
    for (std::size_t from = 0; from <= qtFilter.size();) {
        std::size_t end = qtFilter.find(";;", from);
        std::string_view one = qtFilter.substr(from, end == std::string_view::npos ? end : end - from);
        // Searching from the end finds the last pair of brackets, so a filter's text may contain
        // brackets of its own.
        std::size_t open = one.rfind('(');
        std::string patterns(one.substr(open + 1, one.rfind(')') - open - 1));
        for (char& c : patterns)
            if (c == ' ')
                c = ';';
        filter += WideFromUtf8(one) + L'\0' + WideFromUtf8(patterns) + L'\0';
        if (end == std::string_view::npos)
            break;
        from = end + 2;
    }
    return filter;
}

void BatchDialog::OnLoadPlan()
{
    if (m_running || m_done)
        return;
    FileChoice choice{SystemFilter(Tr("CSV 文件 (*.csv *.txt);;所有文件 (*)")), WideFromUtf8(Tr("载入计划…"))};
    // A cancelled choice changes nothing. LoadPlan's result is not needed here, because it shows
    // its own fault.
    if (std::optional<ChosenFile> chosen = ChooseFileToOpen(m_window, choice))
        LoadPlan(chosen->path);
}

bool BatchDialog::LoadPlan(const std::wstring& path)
{
    // Regular files only, opened without waiting: a named pipe never holds the window.
    PlanFile plan = ReadPlanFile(Utf8FromWide(path));
    if (plan.error) {
        // UpdatePlan shows the fault over the earlier plan. The run button is then switched off
        // explicitly and comes back with the next UpdatePlan that finds the plan runnable.
        m_planFault = plan.error->message;
        UpdatePlan();
        m_planFault.clear(); // said once; the fields or another file may be tried next
        ::EnableWindow(::GetDlgItem(m_window, IDC_BATCH_RUN), FALSE);
        return false;
    }
    m_planLines = std::move(plan.lines);
    // Read from m_planLines because plan.lines has just been moved from. The search covers all
    // listed rows, so a plan may name devices that were not selected.
    m_picked = PickDevicesByMac(m_setup.listed, PlanMacs(*m_planLines));
    ::EnableWindow(::GetDlgItem(m_window, IDC_BATCH_START), FALSE);
    UpdatePlan();
    return true;
}

// Called from the mailbox on the window thread. Joining here makes sure the worker has ended
// before its result is taken over.
void BatchDialog::ShowResult(BatchOutcomeNews news)
{
    if (m_worker.joinable())
        m_worker.join(); // its last act was to file this
    m_running = false;
    m_done = true; // one batch per dialog: the outcomes stay as they are
    m_entries = std::move(news.entries);
    // Called directly, because UpdatePlan does nothing once m_done is set.
    ShowEntries();
    if (news.report.unavailable)
        ShowFault(AddressCheckMessage(news.report.failure));
    if (m_setup.finished)
        m_setup.finished();
}

} // namespace

void RunBatchAddressDialog(HWND owner, BatchSetup setup)
{
    // DialogBoxParamW returns only after the dialog has ended, so a local object outlives the
    // window that points to it.
    BatchDialog dialog(std::move(setup));
    ::DialogBoxParamW(reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(owner, GWLP_HINSTANCE)),
                      MAKEINTRESOURCEW(IDD_BATCH_ADDRESS), owner, &ObjectDialogProcedure<BatchDialog>,
                      reinterpret_cast<LPARAM>(&dialog));
}

void MainDialog::OnBatchAddress()
{
    std::vector<int> items = SelectedItems();
    // A batch runs its own search session, so it does not start beside a search, a command or an
    // upgrade.
    if (items.empty() || m_searchWorker.joinable() || m_commandWorker.joinable() || (m_upgrade && m_upgrade->Running()))
        return;
    m_picked.Read(Address(IDC_IP_ORIG));
    BatchSetup setup;
    setup.listed = ListedRows();
    for (int item : items) {
        // The filter may hide rows above it: its place among all the listed rows.
        std::optional<std::size_t> listed = ListedPositionOfItem(item);
        if (!listed || *listed >= setup.listed.size())
            continue;
        // A single ONVIF row refuses the whole batch before the dialog opens, even if the other
        // rows would do.
        if (setup.listed[*listed].IsOnvif()) {
            ShowMessage(OnvifRowRefusal(), MB_OK);
            return;
        }
        // Picked rows are positions in setup.listed, not item numbers of the view: with one hidden
        // row above it, item 2 is position 3.
        setup.picked.push_back(*listed);
    }
    setup.settings.start = Address(IDC_IP_NEW);
    setup.settings.mask = Address(IDC_IP_NETMASK);
    setup.settings.gateway = Address(IDC_IP_GATEWAY);
    setup.settings.dns = Address(IDC_IP_DNS);
    setup.interfaces = ParseInterfaceList(m_settings.interfaces);
    setup.deviceCodePage = m_settings.deviceCodePage;
    // The list shows the devices where they are now.
    setup.finished = [this] { OnSearch(); };
    RunBatchAddressDialog(m_window, std::move(setup));
}

} // namespace trelvik::win

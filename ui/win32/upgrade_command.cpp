#include "ui/win32/upgrade_command.h"
#include "ui/win32/file_choice.h"
#include "ui/win32/message_caption.h"

#include "frontend/command_rest.h"
#include "frontend/dialog_template.h"
#include "platform/debug_trace.h"
#include "platform/language.h"
#include "platform/winsock_win32.h"
#include "upgrade/package_path.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_progress_text.h"
#include "upgrade/upgrade_stream.h"

#include <commctrl.h>

#include <cstdlib>
#include <system_error>
#include <utility>

namespace trelvik::win {

namespace {

constexpr int kProgressSteps = 1000;

void SetText(HWND control, std::string_view utf8)
{
    ::SetWindowTextW(control, WideFromUtf8(utf8).c_str());
}

// The native bar draws no text: its line is drawn over it, centred, as the Qt bar shows it.
LRESULT CALLBACK ProgressWithText(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(bar, &paint);
        ::DefSubclassProc(bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(bar)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(::GetWindowTextW(bar, text.data(), static_cast<int>(text.size()))));
        RECT client;
        ::GetClientRect(bar, &client);
        HGDIOBJ font = ::SelectObject(
            dc, reinterpret_cast<HFONT>(::SendMessageW(::GetParent(bar), WM_GETFONT, 0, 0)));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        ::SelectObject(dc, font);
        ::EndPaint(bar, &paint);
        return 0;
    }
    case WM_SETTEXT: {
        LRESULT result = ::DefSubclassProc(bar, message, wParam, lParam);
        ::InvalidateRect(bar, nullptr, TRUE);
        return result;
    }
    default:
        return ::DefSubclassProc(bar, message, wParam, lParam);
    }
}

// Hands the worker's news to the window through its mailbox: a device's progress
// only when its bar would move, so that a fast transfer does not flood the window.
class PostingObserver final : public UpgradeObserver {
public:
    PostingObserver(UpgradeCommand& command, WindowMailbox& mail, std::size_t devices)
        : m_command(command), m_mail(mail), m_shown(devices, -1)
    {
    }

    void OnUpgradeStart(std::size_t device) override { Post(device, 0, 0); }
    void OnUpgradeProgress(std::size_t device, std::uint64_t sent, std::uint64_t total) override
    {
        // Each device's element is touched by the one thread that sends to it.
        int step = total == 0 ? 0 : static_cast<int>(sent * kProgressSteps / total);
        if (step == m_shown[device])
            return;
        m_shown[device] = step;
        Post(device, sent, total);
    }

private:
    void Post(std::size_t device, std::uint64_t sent, std::uint64_t total)
    {
        UpgradeNews news;
        news.device = device;
        news.sent = sent;
        news.total = total;
        m_mail.Post([command = &m_command, news]() mutable { command->OnNews(std::move(news)); });
    }

    UpgradeCommand& m_command;
    WindowMailbox& m_mail;
    std::vector<int> m_shown;
};

std::wstring HomeFolder()
{
    const wchar_t* home = ::_wgetenv(L"USERPROFILE");
    return home ? home : L"";
}

} // namespace

UpgradeCommand::UpgradeCommand(HWND window, WindowMailbox& mail, const Settings& settings,
                               const CodePageConverter& codec, std::function<void()> close)
    : m_window(window), m_mail(mail), m_settings(settings), m_codec(codec), m_close(std::move(close))
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
}

UpgradeCommand::~UpgradeCommand() = default;

void UpgradeCommand::RowPicked(const DeviceRecord& row)
{
    m_orig.Take(PickRow(row));
}

int UpgradeCommand::Message(std::string_view text, UINT flags)
{
    return ::MessageBoxW(m_window, WideFromUtf8(text).c_str(), MessageCaption().c_str(), flags);
}

void UpgradeCommand::OnAddFile()
{
    if (m_running)
        return;
    // Cleared before the chooser opens: a cancelled choice leaves no package chosen.
    m_package.clear();
    std::wstring patterns;
    for (const char* pattern : kPackageFilePatterns)
        patterns += (patterns.empty() ? L"" : L";") + WideFromUtf8(pattern);
    // Pairs of description and patterns, each ended by a zero, the list by another.
    FileChoice choice{WideFromUtf8(kPackageFileFilter) + L'\0' + patterns + L'\0'};
    choice.initialFolder = HomeFolder();
    std::optional<ChosenFile> chosen = ChooseFileToOpen(m_window, choice);
    if (!chosen)
        return;
    const std::string path = Utf8FromWide(chosen->path);
    HWND field = ::GetDlgItem(m_window, IDC_ED_FILE_PATH);
    PackagePathProblem problem = EncodePackagePath(path, m_codec, m_package);
    if (problem != PackagePathProblem::kNone) {
        // A cut path would name another file; the field must not show one that will not be sent.
        m_package.clear();
        SetText(field, "");
        Message(PackagePathMessage(problem, m_codec.CodePage()), MB_OK | MB_ICONWARNING);
        return;
    }
    DebugTrace("teset >>> m_szFilePath = %s \n", m_package.c_str());
    SetText(field, path);
}

bool UpgradeCommand::Rests(int id) const
{
    // Enter searches, and 搜索 rests.
    return m_running && CommandRests(RunningCommand::kUpgrade, id == IDOK ? IDC_BT_SEARCH : id);
}

void UpgradeCommand::Rest(bool rest)
{
    if (rest) {
        HWND focus = ::GetFocus();
        m_focus = focus && ::IsChild(m_window, focus) ? focus : nullptr;
        for (int id : RestedControls(RunningCommand::kUpgrade))
            if (HWND control = ::GetDlgItem(m_window, id); control && ::IsWindowEnabled(control)) {
                ::EnableWindow(control, FALSE);
                m_rested.push_back(control);
            }
        return;
    }
    for (HWND control : std::exchange(m_rested, {}))
        ::EnableWindow(control, TRUE);
    if (m_focus)
        ::SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_focus), TRUE);
    m_focus = nullptr;
}

void UpgradeCommand::OnUpgrade(const std::vector<DeviceRecord>& rows, uint32_t origIpShown)
{
    if (m_running)
        return;
    m_orig.Read(origIpShown);
    UpgradeTargetsChoice choice = ChooseUpgradeTargets(rows, m_orig.ip, m_orig.origin);
    if (!choice.refusal.empty()) {
        Message(choice.refusal, MB_OK | MB_ICONWARNING);
        return;
    }
    m_running = true;
    Rest(true);
    Message(Tr(kUpgradeStartMessage), MB_OK | MB_ICONINFORMATION);
    if (m_closeAfter) { // closed while the start message was open: nothing sent
        m_running = false;
        Rest(false);
        m_close();
        return;
    }
    Start(std::move(choice.targets));
}

HWND UpgradeCommand::ProgressBar()
{
    if (m_progress)
        return m_progress;
    // Laid over the path field, which says nothing new while its package is sent.
    HWND field = ::GetDlgItem(m_window, IDC_ED_FILE_PATH);
    RECT place;
    ::GetWindowRect(field, &place);
    ::MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&place), 2);
    m_progress = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | PBS_SMOOTH, place.left, place.top,
                                   place.right - place.left, place.bottom - place.top, m_window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kUpgradeProgressId)),
                                   reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(m_window, GWLP_HINSTANCE)),
                                   nullptr);
    if (m_progress) {
        ::SetWindowSubclass(m_progress, ProgressWithText, 1, 0);
        ::SendMessageW(m_progress, WM_SETFONT, ::SendMessageW(m_window, WM_GETFONT, 0, 0), FALSE);
        ::SendMessageW(m_progress, PBM_SETRANGE32, 0, kProgressSteps);
    }
    return m_progress;
}

void UpgradeCommand::Start(std::vector<UpgradeTarget> targets)
{
    m_targets = targets;
    if (HWND bar = ProgressBar()) {
        ::SendMessageW(bar, PBM_SETPOS, 0, 0);
        ::SetWindowTextW(bar, L"");
        // Siblings that overlap paint over each other: the field steps aside meanwhile.
        ::ShowWindow(::GetDlgItem(m_window, IDC_ED_FILE_PATH), SW_HIDE);
        ::SetWindowPos(bar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    }
    std::filesystem::path package = PackageFilePath(m_package, m_codec);
    UpgradeRunOptions options{UpgradeTimeouts{}, m_settings.upgradeParallel};
    m_transferring = true;
    try {
        m_worker = std::jthread([this, targets = std::move(targets), package, options](std::stop_token stop) {
            PostingObserver observer(*this, m_mail, targets.size());
            // Every device gets a result; once stopped, the rest are cancelled unsent.
            UpgradeNews news;
            news.kind = UpgradeNews::Kind::kFinished;
            news.results = UpgradeDevices(targets, package, options, observer, stop);
            // The end must arrive: it gives the window back.
            m_mail.PostUntilWoken([this, news = std::move(news)]() mutable { OnNews(std::move(news)); });
        });
    } catch (const std::system_error& error) {
        DebugTrace("upgrade thread not started: %s", error.what());
        Finish(std::vector<int>(m_targets.size(), kUpgradeCancelled));
    }
}

void UpgradeCommand::OnNews(UpgradeNews news)
{
    if (news.kind == UpgradeNews::Kind::kFinished) {
        if (m_worker.joinable())
            m_worker.join(); // its last act was to file this
        Finish(std::move(news.results));
        return;
    }
    if (m_transferring && news.device < m_targets.size())
        ShowProgress(news.device, news.sent, news.total);
}

void UpgradeCommand::ShowProgress(std::size_t device, std::uint64_t sent, std::uint64_t total)
{
    HWND bar = ProgressBar();
    if (!bar)
        return;
    SetText(bar, UpgradeProgressText(m_targets[device].host, device, m_targets.size(), sent, total));
    ::SendMessageW(bar, PBM_SETPOS, total == 0 ? 0 : static_cast<WPARAM>(sent * kProgressSteps / total), 0);
    if (total != 0 && sent == total)
        ::ShowWindow(::GetDlgItem(m_window, IDC_ST_UPGRADE_STATE), SW_HIDE);
}

void UpgradeCommand::Finish(std::vector<int> results)
{
    m_transferring = false;
    if (m_progress) {
        ::ShowWindow(m_progress, SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_window, IDC_ED_FILE_PATH), SW_SHOW);
    }
    std::vector<UpgradeOutcome> outcomes;
    for (std::size_t i = 0; i < m_targets.size(); ++i) {
        int result = i < results.size() ? results[i] : kUpgradeCancelled;
        DebugTrace("upgrade %s:%d: %s\n", m_targets[i].host.c_str(), m_targets[i].port,
                   UpgradeResultDetail(result).c_str());
        outcomes.push_back({m_targets[i], result});
    }
    Rest(false);
    m_showingOutcome = true;
    Message(UpgradeOutcomeText(outcomes),
            MB_OK | (EveryUpgradeAccepted(outcomes) ? MB_ICONINFORMATION : MB_ICONWARNING));
    m_showingOutcome = false;
    m_running = false;
    // A close asked for while the package went out comes now.
    if (std::exchange(m_closeAfter, false))
        m_close();
}

bool UpgradeCommand::DeferClose()
{
    if (!m_running)
        return false;
    if (m_showingOutcome || !m_transferring) {
        // The outcome (or the start message) is on screen: close once it is read.
        m_closeAfter = true;
        return true;
    }
    if (m_closeAfter)
        return true; // the close is already on its way
    int answer = Message(Tr("正在上传升级文件。取消升级并关闭窗口吗？"), MB_OKCANCEL | MB_ICONQUESTION);
    if (answer != IDOK || !m_transferring)
        return true;
    m_closeAfter = true;
    m_worker.request_stop(); // the worker cuts the connections and reports the cancellation
    return true;
}

} // namespace trelvik::win

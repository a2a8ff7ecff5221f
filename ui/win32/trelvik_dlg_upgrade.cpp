/*
 * Carries out two commands of the dialog: choosing an upgrade package, and sending it to the
 * selected devices. OnAddFile leaves the chosen path, encoded for the device code page, in
 * m_package; OnUpgrade turns it back into a file path and hands it to m_flow with the targets.
 * From then on the flow drives the window through the overridden methods, which show boxes, rest
 * and wake controls, and swap the path field for a progress bar and back. While the flow runs,
 * both commands return at once, so m_package cannot change under it.
 */
#include "ui/win32/trelvik_dlg_upgrade.h"
#include "ui/win32/file_choice.h"
#include "ui/win32/message_caption.h"

#include "frontend/command_rest.h"
#include "frontend/dialog_template.h"
#include "platform/debug_trace.h"
#include "platform/language.h"
#include "platform/winsock_win32.h"
#include "upgrade/package_path.h"

#include <commctrl.h>

#include <cstdlib>
#include <utility>

namespace trelvik::win {

namespace {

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
        // WM_PRINTCLIENT makes the stock bar draw itself into this same device context, so that
        // the text can go on top of it within one paint.
        HDC dc = ::BeginPaint(bar, &paint);
        ::DefSubclassProc(bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        // GetWindowTextW counts the terminating zero in the buffer size but not in its result: for
        // "50%" the length is 3, the buffer 4, and the resize brings the string back to 3.
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(bar)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(::GetWindowTextW(bar, text.data(), static_cast<int>(text.size()))));
        RECT client;
        ::GetClientRect(bar, &client);
        // A device context from BeginPaint does not carry the dialog's font, so the parent is
        // asked for it. The previous font is selected back before EndPaint.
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
    // The text is part of what WM_PAINT draws here, so a new text has to invalidate the bar even
    // when its position stays the same.
    case WM_SETTEXT: {
        LRESULT result = ::DefSubclassProc(bar, message, wParam, lParam);
        ::InvalidateRect(bar, nullptr, TRUE);
        return result;
    }
    default:
        return ::DefSubclassProc(bar, message, wParam, lParam);
    }
}

// Gives an empty string when the variable is not set, as a std::wstring cannot be built from null.
std::wstring HomeFolder()
{
    const wchar_t* home = ::_wgetenv(L"USERPROFILE");
    return home ? home : L"";
}

} // namespace

UpgradeCommand::UpgradeCommand(HWND window, WindowMailbox& mail, const Settings& settings,
                               const CodePageConverter& codec, std::function<void()> close)
    : m_window(window), m_settings(settings), m_codec(codec), m_close(std::move(close))
{
    // Registers the progress bar's window class, which CreateWindowExW in ProgressBar needs.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    // The run's end must arrive: it gives the window back.
    auto post = [&mail](std::function<void()> call) { mail.PostUntilWoken(std::move(call)); };
    // A string_view need not end in a zero, hence the explicit length.
    auto unshown = [](std::string_view line) { DebugTrace("%.*s\n", static_cast<int>(line.size()), line.data()); };
    m_flow = std::make_unique<UpgradeFlow>(*this, post, unshown);
}

UpgradeCommand::~UpgradeCommand() = default;

namespace {

UINT IconOf(FlowWindow::Tone tone)
{
    switch (tone) {
    case FlowWindow::Tone::kWarning:
        return MB_ICONWARNING;
    case FlowWindow::Tone::kQuestion:
        return MB_ICONQUESTION;
    case FlowWindow::Tone::kInformation:
        break;
    }
    return MB_ICONINFORMATION;
}

} // namespace

void UpgradeCommand::ShowMessage(std::string_view text, Tone tone)
{
    ::MessageBoxW(m_window, WideFromUtf8(text).c_str(), MessageCaption().c_str(), MB_OK | IconOf(tone));
}

// True only for OK: Cancel, Escape and a box that could not be shown all count as no.
bool UpgradeCommand::Ask(std::string_view question, Tone tone)
{
    return ::MessageBoxW(m_window, WideFromUtf8(question).c_str(), MessageCaption().c_str(), MB_OKCANCEL | IconOf(tone)) == IDOK;
}

void UpgradeCommand::OnAddFile()
{
    if (Running())
        return;
    // Cleared before the chooser opens: a cancelled choice leaves no package chosen.
    m_package.clear();
    // Joins the patterns with semicolons and none in front: "*.a" and "*.b" would give "*.a;*.b".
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
        ShowMessage(PackagePathMessage(problem, m_codec.CodePage()), Tone::kWarning);
        return;
    }
    DebugTrace("teset >>> m_szFilePath = %s \n", m_package.c_str());
    SetText(field, path);
}

bool UpgradeCommand::Rests(int id) const
{
    // Enter searches, and 搜索 rests.
    return Running() && CommandRests(RunningCommand::kUpgrade, id == IDOK ? IDC_BT_SEARCH : id);
}

void UpgradeCommand::RestCommands(bool rest)
{
    if (rest) {
        // Read before any control is disabled, since a disabled control cannot keep the keyboard.
        // Focus outside this dialog is not remembered.
        HWND focus = ::GetFocus();
        m_focus = focus && ::IsChild(m_window, focus) ? focus : nullptr;
        // Only controls that were enabled are noted in m_rested, so one already disabled for
        // another reason stays disabled when the rest ends.
        for (int id : RestedControls(RunningCommand::kUpgrade))
            if (HWND control = ::GetDlgItem(m_window, id); control && ::IsWindowEnabled(control)) {
                ::EnableWindow(control, FALSE);
                m_rested.push_back(control);
            }
        return;
    }
    // The exchange empties the list as it is read, so a second wake enables nothing and the next
    // rest starts afresh.
    for (HWND control : std::exchange(m_rested, {}))
        ::EnableWindow(control, TRUE);
    // Comes after the enabling, as a disabled control cannot take focus. WM_NEXTDLGCTL also keeps
    // the dialog's default button in step, which a bare SetFocus would not.
    if (m_focus)
        ::SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_focus), TRUE);
    m_focus = nullptr;
}

void UpgradeCommand::OnUpgrade(const std::vector<DeviceRecord>& rows, const OrigIpField& orig)
{
    if (Running())
        return;
    m_flow->Start(ChooseUpgradeTargets(rows, orig.ip, orig.origin),
                  DeviceUpgradeRunner(PackageFilePath(m_package, m_codec),
                                      UpgradeRunOptions{UpgradeTimeouts{}, m_settings.upgradeParallel}));
}

// Creates the bar on first use, hidden, and keeps it for later runs. Null means creation failed;
// the next call tries again.
HWND UpgradeCommand::ProgressBar()
{
    if (m_progress)
        return m_progress;
    // Laid over the path field, which says nothing new while its package is sent.
    HWND field = ::GetDlgItem(m_window, IDC_ED_FILE_PATH);
    // Screen coordinates become the dialog's client coordinates: with the client origin at (100,
    // 50), a field at (300, 200)-(500, 220) maps to (200, 150)-(400, 170). This is done once, so
    // the bar would not follow a field moved later.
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
        ::SendMessageW(m_progress, PBM_SETRANGE32, 0, kUpgradeProgressSteps);
    }
    return m_progress;
}

void UpgradeCommand::ShowProgress(std::string_view line, int steps)
{
    // Without a bar the line is dropped and the path field stays visible; the run itself does not
    // depend on it.
    HWND bar = ProgressBar();
    if (!bar)
        return;
    SetText(bar, line);
    ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(steps), 0);
    // Text and position are already set, so the bar never appears with the last run's values.
    // Later calls find it visible and skip the swap.
    if (!::IsWindowVisible(bar)) {
        // Siblings that overlap paint over each other: the field steps aside meanwhile.
        ::ShowWindow(::GetDlgItem(m_window, IDC_ED_FILE_PATH), SW_HIDE);
        ::SetWindowPos(bar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    }
}

// Tests m_progress rather than calling ProgressBar, which would create a bar just to hide it.
void UpgradeCommand::EndProgress()
{
    if (!m_progress)
        return;
    ::ShowWindow(m_progress, SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_window, IDC_ED_FILE_PATH), SW_SHOW);
}

void UpgradeCommand::HideUpgradeState()
{
    ::ShowWindow(::GetDlgItem(m_window, IDC_ST_UPGRADE_STATE), SW_HIDE);
}

} // namespace trelvik::win

/*
 * Lets a test process start other programs, find their windows and work them through window
 * messages, with results read back by polling. SetPrograms has to run before Dialog, Devices or
 * TemplateCopy is used, since they take their paths from the two globals it fills. Program owns
 * the process handle; Dialog holds one and Devices derives from it, and both wait with WaitFor,
 * which also handles this thread's messages between looks. RemoteList passes structures through a
 * block allocated inside the list's process. Handles and remote memory are released by
 * destructors, so a failed case still cleans up.
 */
#include "tests/win32/driver_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace trelvik::test {
namespace {

std::wstring g_dialogProgram;
std::wstring g_deviceProgram;

// FALSE leaves each message to the dialog manager's default handling, which is all TemplateCopy's
// window needs.
INT_PTR CALLBACK IdleDialog(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

} // namespace

const std::wstring& DialogProgram()
{
    return g_dialogProgram;
}

const std::wstring& DeviceProgram()
{
    return g_deviceProgram;
}

void SetPrograms(std::wstring dialog, std::wstring device)
{
    g_dialogProgram = std::move(dialog);
    g_deviceProgram = std::move(device);
}

void HandleOwnMessages()
{
    // A thread that never touched a window is left so: its first message call would
    // open the desktop, and the desktop's program (Wine's explorer) would then be
    // this driver's child, not the dialog's.
    if (!::IsGUIThread(FALSE))
        return;
    MSG message;
    // A null window takes messages for any window of this thread, and PeekMessageW returns at once
    // when the queue is empty, so WaitFor's time limit still counts.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

std::string WindowText(HWND window)
{
    // The 512 includes the terminator: longer text is cut to 511 characters.
    wchar_t text[512] = {};
    ::SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return Utf8FromWide(text);
}

std::string ClassOf(HWND window)
{
    wchar_t name[128] = {};
    ::GetClassNameW(window, name, 128);
    return Utf8FromWide(name);
}

std::string ReadWholeFile(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

RemoteList::RemoteList(HWND list) : m_list(list)
{
    DWORD pid = 0;
    ::GetWindowThreadProcessId(list, &pid);
    // If this or the allocation fails, m_memory stays null and Ready() is false. The methods that
    // use the block don't check it themselves, so ask Ready() first.
    m_process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (m_process)
        m_memory =
            static_cast<char*>(::VirtualAllocEx(m_process, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

RemoteList::~RemoteList()
{
    // Memory first: freeing it needs the process handle still open.
    if (m_memory)
        ::VirtualFreeEx(m_process, m_memory, 0, MEM_RELEASE);
    if (m_process)
        ::CloseHandle(m_process);
}

std::string RemoteList::Text(int row, int column)
{
    LVITEMW item{};
    item.iSubItem = column;
    // An address in the other process, valid only there: the block holds the LVITEMW at its start
    // and the text right behind it. The system doesn't carry such structures across processes for
    // list view messages, hence the write, send, read sequence.
    item.pszText = reinterpret_cast<wchar_t*>(m_memory + sizeof(LVITEMW));
    item.cchTextMax = kChars;
    ::WriteProcessMemory(m_process, m_memory, &item, sizeof item, nullptr);
    ::SendMessageW(m_list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(m_memory));
    // One character more than is read, and zeroed, so the text is terminated even if all 256
    // characters come back filled.
    wchar_t text[kChars + 1] = {};
    ::ReadProcessMemory(m_process, m_memory + sizeof(LVITEMW), text, kChars * sizeof(wchar_t), nullptr);
    return Utf8FromWide(text);
}

std::vector<std::string> RemoteList::Column(int column)
{
    std::vector<std::string> texts;
    for (int row = 0; row < Count(); ++row)
        texts.push_back(Text(row, column));
    return texts;
}

RECT RemoteList::ItemRect(int row)
{
    // LVM_GETITEMRECT reads from `left` which part of the item is wanted, then overwrites the
    // whole RECT with the answer; so it is written over first and read back afterwards.
    RECT rect{LVIR_BOUNDS, 0, 0, 0};
    ::WriteProcessMemory(m_process, m_memory, &rect, sizeof rect, nullptr);
    ::SendMessageW(m_list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(m_memory));
    ::ReadProcessMemory(m_process, m_memory, &rect, sizeof rect, nullptr);
    return rect;
}

std::vector<int> RemoteList::Widths() const
{
    std::vector<int> widths;
    // The width is the message's return value, so this works without the remote block.
    for (int column = 0; column < kDeviceColumnCount; ++column)
        widths.push_back(static_cast<int>(::SendMessageW(m_list, LVM_GETCOLUMNWIDTH, column, 0)));
    return widths;
}

void RemoteList::Select(const std::vector<int>& rows)
{
    // Row -1 means every item to LVM_SETITEMSTATE: the old selection is cleared before the wanted
    // rows are added. An empty `rows` leaves nothing selected.
    SetSelected(-1, false);
    for (int row : rows)
        SetSelected(row, true);
}

void RemoteList::SetSelected(int row, bool selected)
{
    LVITEMW item{};
    // Only the bits in the mask change, so the focus and other states of the row stay as they are.
    item.stateMask = LVIS_SELECTED;
    item.state = selected ? LVIS_SELECTED : 0;
    ::WriteProcessMemory(m_process, m_memory, &item, sizeof item, nullptr);
    ::SendMessageW(m_list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(m_memory));
}

// Overwrites m_process, so a Program already started must be stopped before it is started again,
// as Dialog::Start does between attempts.
bool Program::Start(const std::wstring& path, const std::wstring& arguments, const std::wstring& output,
                    const std::wstring& folder)
{
    STARTUPINFOW startup{sizeof(startup)};
    HANDLE out = INVALID_HANDLE_VALUE;
    if (!output.empty()) {
        // The child can write to the file only through an inheritable handle; TRUE here and the
        // inherit flag of CreateProcessW are both needed.
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        out = ::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return false;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    }
    // Quoted so that a path with spaces stays one argument: C:\a b\x.exe with -n 2 becomes "C:\a
    // b\x.exe" -n 2. CreateProcessW may write into this buffer, so it can't be a constant.
    std::wstring command = L"\"" + path + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    bool started = ::CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, out != INVALID_HANDLE_VALUE, 0,
                                    nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &m_process) != FALSE;
    // The child has its own copy by now; this one is closed whether or not the start succeeded.
    if (out != INVALID_HANDLE_VALUE)
        ::CloseHandle(out);
    if (started)
        ::CloseHandle(m_process.hThread);
    return started;
}

// Does nothing when no program is held, so it may be called repeatedly. TerminateProcess returns
// before the process is gone, hence the wait, at most 30 s.
void Program::Stop()
{
    if (!m_process.hProcess)
        return;
    ::TerminateProcess(m_process.hProcess, 1);
    ::WaitForSingleObject(m_process.hProcess, 30000);
    ::CloseHandle(m_process.hProcess);
    m_process = {};
}

HWND DialogOfProcess(HANDLE process)
{
    const DWORD started = ::GetProcessId(process);
    for (HWND window = ::FindWindowExW(nullptr, nullptr, L"#32770", L"Quarnis"); window;
         window = ::FindWindowExW(nullptr, window, L"#32770", L"Quarnis")) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == started && ::IsWindowVisible(window))
            return window;
    }
    return nullptr;
}

::testing::AssertionResult Dialog::Start(const std::wstring& tail, const std::wstring& folder)
{
    m_window = nullptr;
    // Now and then Wine ends a program it starts beside others before it ran a line
    // of it: one that ended without its window is started once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_program.Start(DialogProgram(), tail, {}, folder))
            return ::testing::AssertionFailure() << "trelvik.exe not started: " << ::GetLastError();
        ::WaitForInputIdle(m_program.Handle(), 30000);
        // The wait also ends when the program does, so m_window tells the two outcomes apart.
        if (WaitFor([this] { return (m_window = DialogOfProcess(m_program.Handle())) != nullptr || !Running(); },
                    kAppearLimit) &&
            m_window)
            return ::testing::AssertionSuccess();
        // Still running means the time limit passed: only a program that ended is tried again.
        if (Running())
            break;
        DWORD status = 0;
        ::GetExitCodeProcess(m_program.Handle(), &status);
        std::fprintf(stderr, "trelvik.exe ended (status %lu) before its window showed\n", status);
        m_program.Stop();
    }
    return ::testing::AssertionFailure() << "no window titled Quarnis";
}

::testing::AssertionResult Dialog::Close()
{
    if (!m_window)
        return ::testing::AssertionSuccess();
    if (Running())
        ::PostMessageW(m_window, WM_CLOSE, 0, 0);
    m_window = nullptr;
    // Noted before Stop, which ends a program that ignored WM_CLOSE and would hide that it did.
    const bool ended = WaitFor([this] { return !Running(); });
    m_program.Stop();
    if (!ended)
        return ::testing::AssertionFailure() << "the dialog did not close";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Dialog::Search() const
{
    // The button is disabled while a search runs, so its state shows both start and end. The click
    // is posted, not sent, so that polling starts without waiting for its handling.
    const auto searching = [this] { return ::IsWindowEnabled(Item(IDC_BT_SEARCH)) == FALSE; };
    ::PostMessageW(Item(IDC_BT_SEARCH), BM_CLICK, 0, 0);
    if (!WaitFor(searching, kSearchLimit))
        return ::testing::AssertionFailure() << "the search did not start";
    if (!WaitFor([&] { return !searching(); }, kSearchLimit))
        return ::testing::AssertionFailure() << "the search did not end";
    return ::testing::AssertionSuccess();
}

bool Devices::Start(const std::wstring& arguments, const std::wstring& logName)
{
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    // GetTempPathW's result ends in a backslash, so the name is simply appended.
    m_log = folder + logName;
    if (!Program::Start(DeviceProgram(), arguments, m_log))
        return false;
    return WaitFor(
        [this] {
            // Opened anew at each look, to read what was written since. Only a line beginning with
            // "ready" counts: "ready 2" does, "not ready" doesn't.
            std::ifstream in{std::filesystem::path(m_log)};
            for (std::string line; std::getline(in, line);)
                if (line.rfind("ready", 0) == 0)
                    return true;
            return false;
        },
        kAppearLimit);
}

void DevicesForTheRun::SetUp()
{
    // A fatal failure here makes GoogleTest skip the run's tests.
    ASSERT_TRUE(m_devices.Start(m_arguments, m_logName)) << "trelvik-device.exe did not start: " << Log();
}

TemplateCopy::TemplateCopy()
{
    // The copy's address fields and list.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_INTERNET_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    m_resources = ::LoadLibraryExW(DialogProgram().c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (m_resources)
        m_window = ::CreateDialogParamW(m_resources, MAKEINTRESOURCEW(IDD_TRELVIK_DIALOG), nullptr, IdleDialog, 0);
}

TemplateCopy::~TemplateCopy()
{
    // The window goes before the module its template came from. DestroyWindow works only on the
    // thread that created the window, so destroy the object where it was made.
    if (m_window)
        ::DestroyWindow(m_window);
    if (m_resources)
        ::FreeLibrary(m_resources);
}

HWND OwnedDialog(HWND owner, const std::wstring& except)
{
    struct Search {
        HWND owner;
        const std::wstring* except;
        HWND found = nullptr;
    } search{owner, &except};
    ::EnumWindows(
        [](HWND window, LPARAM lParam) -> BOOL {
            // A lambda that captures nothing can serve as the callback, so its inputs and result
            // travel through lParam. EnumWindows returns only when done, so the pointers into this
            // frame stay valid.
            auto* s = reinterpret_cast<Search*>(lParam);
            wchar_t title[256] = {};
            ::GetWindowTextW(window, title, 256);
            if (ClassOf(window) == "#32770" && ::GetWindow(window, GW_OWNER) == s->owner &&
                ::IsWindowVisible(window) && *s->except != title) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND OpenMenu()
{
    HWND found = nullptr;
    ::EnumWindows(
        [](HWND window, LPARAM lParam) -> BOOL {
            // Menus of any process match, so another program's open menu would be found too.
            if (ClassOf(window) == "#32768" && ::IsWindowVisible(window)) {
                *reinterpret_cast<HWND*>(lParam) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Posted throughout: an open menu runs its own message loop, and a sent WM_CONTEXTMENU might not
// return until it closed. The point is in screen coordinates, 40 pixels inside the list's corner.
bool PickFromListMenu(HWND dialog, int entry)
{
    HWND list = ::GetDlgItem(dialog, IDC_LIST_DEVICE);
    RECT place{};
    ::GetWindowRect(list, &place);
    ::PostMessageW(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), MAKELPARAM(place.left + 40, place.top + 40));
    HWND menu = nullptr;
    if (!WaitFor([&] { return (menu = OpenMenu()) != nullptr; }, kAppearLimit))
        return false;
    // Nothing is highlighted at first, so entry 3 takes three Downs, then Enter.
    for (int i = 0; i < entry; ++i)
        ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    // True means the menu closed, not that the chosen command has finished; false also comes when
    // it stayed open.
    return WaitFor([] { return OpenMenu() == nullptr; }, kAppearLimit);
}

} // namespace trelvik::test

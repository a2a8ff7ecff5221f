/*
 * Lets a test driver run programs and read or change the windows of another process. Program
 * starts an executable and ends it again; DialogOfProcess then finds that process's dialog window,
 * and WaitFor polls for whatever takes time to appear. RemoteList works on a list view through one
 * block of memory allocated in the list's own process. Its item calls fill that block, send a
 * message pointing at it and, where there is an answer, copy it back, so they must run one at a
 * time.
 */
#pragma once
// What the Windows drivers share to drive trelvik.exe from another process.

#include "discovery/device_record.h"
#include "frontend/dialog_template.h"
#include "platform/winsock_win32.h"

#include <commctrl.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace trelvik::test {

// The condition is tested before the clock, so it runs at least once even with a zero limit. The
// limit is looked at between tests only: a condition that blocks can hold the caller past it.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// WM_GETTEXT is a system message, so Windows carries the local buffer across the process boundary.
// The 512 counts the terminating null, so at most 511 characters come back.
inline std::string WindowText(HWND window)
{
    // GetWindowText of another process's window reads no control's own text: ask.
    wchar_t text[512] = {};
    ::SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return Utf8FromWide(text);
}

// A list view in another process: the LVITEMW, rectangles and text buffers its
// messages point to must live there.
class RemoteList {
public:
    // List view messages lie above WM_USER, where Windows does not translate pointers between
    // processes; hence the block allocated over there. If the process cannot be opened or the
    // allocation fails, m_memory stays null and Ready() returns false. Check it before Text,
    // ItemRect or Select.
    explicit RemoteList(HWND list) : m_list(list)
    {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(list, &pid);
        m_process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (m_process)
            m_memory = static_cast<char*>(
                ::VirtualAllocEx(m_process, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~RemoteList()
    {
        // The remote block is freed first, since that needs the process handle closed below.
        if (m_memory)
            ::VirtualFreeEx(m_process, m_memory, 0, MEM_RELEASE);
        if (m_process)
            ::CloseHandle(m_process);
    }
    RemoteList(const RemoteList&) = delete;
    RemoteList& operator=(const RemoteList&) = delete;

    bool Ready() const { return m_memory != nullptr; }
    int Count() const { return static_cast<int>(::SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0)); }

    // The block holds the LVITEMW first and its text buffer straight after, so pszText is an
    // address valid in the other process, not here. LVITEMW contains a pointer, so both programs
    // must have the same pointer size.
    std::string Text(int row, int column)
    {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = reinterpret_cast<wchar_t*>(m_memory + sizeof(LVITEMW));
        item.cchTextMax = kChars;
        ::WriteProcessMemory(m_process, m_memory, &item, sizeof item, nullptr);
        ::SendMessageW(m_list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(m_memory));
        // One element longer than what is copied and zeroed beforehand, so the text ends in a null
        // even if the read fails.
        wchar_t text[kChars + 1] = {};
        ::ReadProcessMemory(m_process, m_memory + sizeof(LVITEMW), text, kChars * sizeof(wchar_t), nullptr);
        return Utf8FromWide(text);
    }

    std::vector<std::string> Column(int column)
    {
        std::vector<std::string> texts;
        for (int row = 0; row < Count(); ++row)
            texts.push_back(Text(row, column));
        return texts;
    }

    // Where row `row` is drawn, in the list's client pixels.
    RECT ItemRect(int row)
    {
        // LVM_GETITEMRECT reads from the left member which part of the row is wanted, then
        // overwrites the rectangle with the answer.
        RECT rect{LVIR_BOUNDS, 0, 0, 0};
        ::WriteProcessMemory(m_process, m_memory, &rect, sizeof rect, nullptr);
        ::SendMessageW(m_list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(m_memory));
        ::ReadProcessMemory(m_process, m_memory, &rect, sizeof rect, nullptr);
        return rect;
    }

    std::vector<int> Widths() const
    {
        std::vector<int> widths;
        for (int column = 0; column < kDeviceColumnCount; ++column)
            widths.push_back(static_cast<int>(::SendMessageW(m_list, LVM_GETCOLUMNWIDTH, column, 0)));
        return widths;
    }

    // Selects exactly `rows`.
    void Select(const std::vector<int>& rows)
    {
        // Row -1 addresses every item, so the old selection is cleared before the wanted rows are
        // added.
        SetSelected(-1, false);
        for (int row : rows)
            SetSelected(row, true);
    }

private:
    void SetSelected(int row, bool selected)
    {
        LVITEMW item{};
        // The mask limits the change to the selected bit; focus and other item states stay as they
        // are.
        item.stateMask = LVIS_SELECTED;
        item.state = selected ? LVIS_SELECTED : 0;
        ::WriteProcessMemory(m_process, m_memory, &item, sizeof item, nullptr);
        ::SendMessageW(m_list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(m_memory));
    }

    static constexpr int kChars = 256;
    // Room for the item plus 257 characters, 514 bytes. The RECT of ItemRect reuses the start of
    // the same block.
    static constexpr SIZE_T kSize = sizeof(LVITEMW) + (kChars + 1) * sizeof(wchar_t);
    HWND m_list;
    HANDLE m_process = nullptr;
    char* m_memory = nullptr;
};

// A started program, ended when the case ends.
class Program {
public:
    Program() = default;
    ~Program() { Stop(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts `path` with `arguments`, its standard output into `output` when given.
    bool Start(const std::wstring& path, const std::wstring& arguments, const std::wstring& output = {})
    {
        STARTUPINFOW startup{sizeof(startup)};
        HANDLE out = INVALID_HANDLE_VALUE;
        if (!output.empty()) {
            // The file handle must be inheritable, and CreateProcessW below is told to pass
            // handles on only when there is an output file. Shared reading lets a driver read the
            // log while the program still writes it.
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
        // The quotes keep a path with spaces as one argument. CreateProcessW may write into its
        // command line, so it gets this string's own buffer.
        std::wstring command = L"\"" + path + L"\" " + arguments;
        bool started = ::CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, out != INVALID_HANDLE_VALUE,
                                        0, nullptr, nullptr, &startup, &m_process) != FALSE;
        // The child has its own inherited copy; this one is closed whether or not the start
        // worked.
        if (out != INVALID_HANDLE_VALUE)
            ::CloseHandle(out);
        if (started)
            ::CloseHandle(m_process.hThread);
        return started;
    }
    // Ended at once, as a device that loses its power stops answering.
    void Stop()
    {
        // Nothing was started or it has already been stopped, so a Stop by hand followed by the
        // destructor's is harmless.
        if (!m_process.hProcess)
            return;
        ::TerminateProcess(m_process.hProcess, 1);
        ::WaitForSingleObject(m_process.hProcess, 30000);
        ::CloseHandle(m_process.hProcess);
        m_process = {};
    }
    HANDLE Handle() const { return m_process.hProcess; }

private:
    PROCESS_INFORMATION m_process{};
};

// The first visible window titled Quarnis of the process `process`: the dialog
// started there, not one an earlier run left; null when there is none yet.
inline HWND DialogOfProcess(HANDLE process)
{
    const DWORD started = ::GetProcessId(process);
    // Each search resumes behind the window found last, so dialogs of the same class and title
    // owned by other processes are passed over.
    for (HWND window = ::FindWindowExW(nullptr, nullptr, L"#32770", L"Quarnis"); window;
         window = ::FindWindowExW(nullptr, window, L"#32770", L"Quarnis")) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == started && ::IsWindowVisible(window))
            return window;
    }
    return nullptr;
}

} // namespace trelvik::test

#pragma once
// What the Windows drivers share to drive trelvik.exe from another process: the
// programs' paths, waiting, a window's text, the list view over there, started
// programs, the dialog and the simulated devices.

#include "discovery/device_record.h"
#include "frontend/dialog_template.h"
#include "platform/winsock_win32.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace trelvik::test {

// Generous limits for a window to appear and a search to end; the search itself
// waits 3 s.
inline constexpr std::chrono::seconds kAppearLimit{60};
inline constexpr std::chrono::seconds kSearchLimit{60};

// The paths the driver was started with (driver_main.cpp), made whole.
const std::wstring& DialogProgram();
const std::wstring& DeviceProgram();
void SetPrograms(std::wstring dialog, std::wstring device);

// Handles this thread's messages: a driver's own windows (a stand-in host's) live here.
void HandleOwnMessages();

// True once `condition` holds, false when `limit` passed first.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = kAppearLimit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        HandleOwnMessages();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A window's text. GetWindowText of another process's window reads no control's
// own text: this asks.
std::string WindowText(HWND window);
std::string ClassOf(HWND window);

// A whole file, empty when there is none.
std::string ReadWholeFile(const std::wstring& path);
inline std::string ReadWholeFile(const std::string& utf8Path)
{
    return ReadWholeFile(WideFromUtf8(utf8Path));
}

// A list view in another process: the LVITEMW, rectangles and text buffers its
// messages point to must live there.
class RemoteList {
public:
    explicit RemoteList(HWND list);
    ~RemoteList();
    RemoteList(const RemoteList&) = delete;
    RemoteList& operator=(const RemoteList&) = delete;

    bool Ready() const { return m_memory != nullptr; }
    int Count() const { return static_cast<int>(::SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0)); }
    std::string Text(int row, int column);
    std::vector<std::string> Column(int column);
    // Where row `row` is drawn, in the list's client pixels.
    RECT ItemRect(int row);
    std::vector<int> Widths() const;
    // Selects exactly `rows`.
    void Select(const std::vector<int>& rows);

private:
    void SetSelected(int row, bool selected);

    static constexpr int kChars = 256;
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

    // Starts `path` with `arguments` in `folder` (this process's own when empty), its
    // standard output into `output` when given.
    bool Start(const std::wstring& path, const std::wstring& arguments, const std::wstring& output = {},
               const std::wstring& folder = {});
    // Ended at once, as a device that loses its power stops answering.
    void Stop();
    HANDLE Handle() const { return m_process.hProcess; }
    bool Running() const { return Handle() && ::WaitForSingleObject(Handle(), 0) == WAIT_TIMEOUT; }

private:
    PROCESS_INFORMATION m_process{};
};

// The first visible window titled Quarnis of the process `process`: the dialog
// started there, not one an earlier run left; null when there is none yet.
HWND DialogOfProcess(HANDLE process);

// A top-level window of class #32770 that `owner` owns and whose title is not
// `except` (a message box's caption): a dialog of the window's own or the system's.
HWND OwnedDialog(HWND owner, const std::wstring& except = L"trelvik");
// The visible popup menu of this desktop, if any.
HWND OpenMenu();
// Opens the device list's menu of `dialog` as a right click on the list does, and
// picks its entry `entry` (from 1) with the arrow keys and Enter; false when no
// menu came.
bool PickFromListMenu(HWND dialog, int entry);

// trelvik.exe started from here, and its window.
class Dialog {
public:
    // Starts it with `tail` after its name in `folder` (this process's own when
    // empty) and waits for its window.
    ::testing::AssertionResult Start(const std::wstring& tail = {}, const std::wstring& folder = {});
    // Closes the window as its close button does and waits for the program's end.
    ::testing::AssertionResult Close();
    // Presses 搜索 and waits for the search to start and to end.
    ::testing::AssertionResult Search() const;

    HWND Window() const { return m_window; }
    HWND Item(int id) const { return ::GetDlgItem(m_window, id); }
    HANDLE Process() const { return m_program.Handle(); }
    bool Running() const { return m_program.Running(); }

private:
    Program m_program;
    HWND m_window = nullptr;
};

// Simulated devices on loopback, trelvik-device.exe with the arguments given;
// every line it writes goes to a log in the temporary folder.
class Devices : public Program {
public:
    // True once they are ready to answer.
    bool Start(const std::wstring& arguments, const std::wstring& logName);
    const std::wstring& LogPath() const { return m_log; }
    std::string Log() const { return ReadWholeFile(m_log); }

private:
    std::wstring m_log;
};

// Devices that answer from the first case of the run to its end.
class DevicesForTheRun : public ::testing::Environment {
public:
    DevicesForTheRun(std::wstring arguments, std::wstring logName)
        : m_arguments(std::move(arguments)), m_logName(std::move(logName))
    {
    }
    void SetUp() override;
    void TearDown() override { m_devices.Stop(); }
    std::string Log() const { return m_devices.Log(); }

private:
    std::wstring m_arguments;
    std::wstring m_logName;
    Devices m_devices;
};

// A copy of template 102 made here out of trelvik.exe's own resources, hidden: what
// only the process that owns a dialog can ask (its base units, its font) is asked of it.
class TemplateCopy {
public:
    TemplateCopy();
    ~TemplateCopy();
    TemplateCopy(const TemplateCopy&) = delete;
    TemplateCopy& operator=(const TemplateCopy&) = delete;

    HMODULE Resources() const { return m_resources; }
    HWND Window() const { return m_window; }

private:
    HMODULE m_resources = nullptr;
    HWND m_window = nullptr;
};

} // namespace trelvik::test

// A stand-in for the host client: it owns windows with the host's titles, starts
// trelvik.exe (with -Soft and without), has the selected devices handed over by
// the Add command and closes the program with the host's message.
// Started with the paths of trelvik.exe and trelvik-device.exe; starts three
// simulated devices on loopback for the run. Needs a display.
#include "discovery/device_record.h"
#include "frontend/dialog_template.h"
#include "frontend/host_config.h"
#include "platform/ipv4.h"
#include "platform/winsock_win32.h"

#include "tests/win32/driver_support.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace trelvik {
namespace {

using test::RemoteList;
using test::WaitFor;

const auto* const g_devices =
    ::testing::AddGlobalTestEnvironment(new test::DevicesForTheRun(L"--count 3", L"host-window-devices.log"));
constexpr wchar_t kConfiguredTitle[] = L"Trelvik test host";

// The host's window: it keeps every 1224 it receives.
class HostWindow {
public:
    explicit HostWindow(const wchar_t* title)
    {
        static const ATOM kClass = [] {
            WNDCLASSW type{};
            type.lpfnWndProc = &HostWindow::Procedure;
            type.hInstance = ::GetModuleHandleW(nullptr);
            type.lpszClassName = L"TrelvikTestHost";
            return ::RegisterClassW(&type);
        }();
        m_window = ::CreateWindowExW(0, MAKEINTATOM(kClass), title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                     nullptr, ::GetModuleHandleW(nullptr), this);
    }
    ~HostWindow()
    {
        if (m_window)
            ::DestroyWindow(m_window);
    }
    HWND Handle() const { return m_window; }
    std::vector<WindowMessage> received;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE)
            ::SetWindowLongPtrW(window, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<HostWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == WM_HOST_ADD_DEVICE) {
            self->received.push_back({message, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)});
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    HWND m_window = nullptr;
};

// A folder of its own for the program's current directory, with or without a
// config.ini naming the host's window.
std::wstring MakeFolder(const wchar_t* name, const wchar_t* configuredTitle)
{
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + name;
    ::CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring config = folder + L"\\config.ini";
    ::DeleteFileW(config.c_str());
    if (configuredTitle)
        ::WritePrivateProfileStringW(L"STRING", L"client", configuredTitle, config.c_str());
    return folder;
}

// trelvik.exe started with `tail` after its name in `folder`, and its dialog;
// closed at the case's end when it still runs.
class Program {
public:
    Program(const std::wstring& tail, const std::wstring& folder)
    {
        if (::testing::AssertionResult started = m_dialog.Start(tail, folder); !started) {
            ADD_FAILURE() << started.message();
        }
    }
    ~Program()
    {
        if (m_dialog.Running()) {
            EXPECT_TRUE(m_dialog.Close());
        }
    }
    HWND Dialog() const { return m_dialog.Window(); }
    HWND Item(int id) const { return m_dialog.Item(id); }
    bool Running() const { return m_dialog.Running(); }
    bool Ended() const
    {
        return WaitFor([this] { return !Running(); });
    }
    ::testing::AssertionResult Search() const { return m_dialog.Search(); }

private:
    test::Dialog m_dialog;
};

// What the hand-off of `rows` of the list must bring: the address of the IP
// column as a number, and the device value from its RTSP port and type (the
// simulated devices report no DVS type byte).
std::vector<WindowMessage> Expected(RemoteList& list, const std::vector<int>& rows)
{
    std::vector<WindowMessage> messages;
    for (int row : rows) {
        uint32_t rtsp = static_cast<uint32_t>(std::stoul(list.Text(row, kColRtspPort)));
        uint32_t info = ComputeDeviceInfo(rtsp, ClassifyDeviceType(list.Text(row, kColType)), 0);
        messages.push_back({1224, ParseDottedIp(list.Text(row, kColIp)), info});
    }
    return messages;
}

const WPARAM kAddCommand = MAKEWPARAM(IDC_BT_ADD, BN_CLICKED);

TEST(HostWindowTest, SoftModeHandsTheSelectedRowsToTheConfiguredHostAndClosesOnItsMessage)
{
    HostWindow configured(kConfiguredTitle);
    HostWindow fallback(L" Dravok");
    ASSERT_TRUE(configured.Handle() && fallback.Handle()) << ::GetLastError();
    Program program(L"-Soft", MakeFolder(L"trelvik-host-soft", kConfiguredTitle));
    ASSERT_NE(program.Dialog(), nullptr) << "no dialog";
    ASSERT_TRUE(program.Search());
    RemoteList list(program.Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    ASSERT_EQ(list.Count(), 3);

    // Rows 0 and 2, top down, one message each, to the window config.ini names.
    list.Select({2, 0});
    const std::vector<WindowMessage> want = Expected(list, {0, 2});
    EXPECT_EQ(want[0].lParam, 554u << 8 | 3u << 4) << "the simulated devices are cameras with RTSP port 554";
    ::SendMessageW(program.Dialog(), WM_COMMAND, kAddCommand, 0);
    EXPECT_TRUE(WaitFor([&] { return configured.received.size() >= 2; }));
    EXPECT_EQ(configured.received, want);

    // No row selected: nothing goes; the next message is the next command's.
    configured.received.clear();
    list.Select({});
    ::SendMessageW(program.Dialog(), WM_COMMAND, kAddCommand, 0);
    list.Select({1});
    ::SendMessageW(program.Dialog(), WM_COMMAND, kAddCommand, 0);
    EXPECT_TRUE(WaitFor([&] { return !configured.received.empty(); }));
    EXPECT_EQ(configured.received, Expected(list, {1}));
    EXPECT_TRUE(fallback.received.empty());

    // Another notification than a click is not the Add command.
    configured.received.clear();
    ::SendMessageW(program.Dialog(), WM_COMMAND, MAKEWPARAM(IDC_BT_ADD, BN_DOUBLECLICKED), 0);
    ::SendMessageW(program.Dialog(), WM_COMMAND, kAddCommand, 0);
    EXPECT_TRUE(WaitFor([&] { return !configured.received.empty(); }));
    EXPECT_EQ(configured.received.size(), 1u);

    ::PostMessageW(program.Dialog(), WM_HOST_CLOSE, 0, 0);
    EXPECT_TRUE(program.Ended()) << "the host's close did not end a program started with -Soft";
}

TEST(HostWindowTest, WithoutSoftModeTheHostsCloseIsIgnoredButTheAddCommandWorks)
{
    HostWindow configured(kConfiguredTitle);
    HostWindow fallback(L" Dravok");
    // No config.ini in its current folder: the default title.
    Program program(L"", MakeFolder(L"trelvik-host-normal", nullptr));
    ASSERT_NE(program.Dialog(), nullptr) << "no dialog";
    ASSERT_TRUE(program.Search());
    RemoteList list(program.Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    ASSERT_GT(list.Count(), 0);
    list.Select({0});

    // Posted in this order, they are handled in this order: the hand-off comes
    // only from a dialog that the close left open.
    ::PostMessageW(program.Dialog(), WM_HOST_CLOSE, 0, 0);
    ::PostMessageW(program.Dialog(), WM_COMMAND, kAddCommand, 0);
    EXPECT_TRUE(WaitFor([&] { return !fallback.received.empty(); }));
    EXPECT_EQ(fallback.received, Expected(list, {0}));
    EXPECT_TRUE(configured.received.empty());
    EXPECT_TRUE(program.Running());
    EXPECT_TRUE(::IsWindow(program.Dialog()));
}

TEST(HostWindowTest, SoftModeOnlyForExactlyDashSoft)
{
    for (const wchar_t* tail : {L"-soft", L"-Soft x", L"--Soft"}) {
        SCOPED_TRACE(Utf8FromWide(tail));
        Program program(tail, MakeFolder(L"trelvik-host-other", nullptr));
        ASSERT_NE(program.Dialog(), nullptr) << "no dialog";
        HWND dhcp = program.Item(IDC_CK_DHCP);
        const LRESULT before = ::SendMessageW(dhcp, BM_GETCHECK, 0, 0);
        // One thread's posted messages come in order: the click is handled only
        // by a dialog that the close left open.
        ::PostMessageW(program.Dialog(), WM_HOST_CLOSE, 0, 0);
        ::PostMessageW(dhcp, BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return ::SendMessageW(dhcp, BM_GETCHECK, 0, 0) != before; }));
        EXPECT_TRUE(program.Running());
    }
}

} // namespace
} // namespace trelvik

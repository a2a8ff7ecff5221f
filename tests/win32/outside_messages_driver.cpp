// What another program on the desktop can make trelvik.exe do by window messages
// alone: the host's Add (273 with wParam 1002) and close (6024) are the exchange;
// the dialog's own message numbers with junk in lParam, and every control's command
// posted or sent without a click, change nothing and send nothing. Enter and Escape,
// which come as commands too, still search and do nothing. Started with the paths of
// trelvik.exe and trelvik-device.exe; starts one simulated device on loopback.
#include "frontend/dialog_template.h"
#include "platform/language.h"
#include "platform/winsock_win32.h"
#include "ui/win32/list_controls.h"
#include "ui/win32/list_menu.h"

#include "tests/win32/driver_support.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvik {
namespace {

using test::kSearchLimit;
using test::RemoteList;
using test::WaitFor;
using test::WindowText;

// How long a message sent from here may take to be answered by a live dialog.
constexpr UINT kAnswerMs = 10000;

std::vector<std::string> LogLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    std::ifstream in{std::filesystem::path(path)};
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The four boxes of an IP address field, as one text.
std::string AddressFieldText(HWND field)
{
    std::string text;
    for (HWND box = ::FindWindowExW(field, nullptr, nullptr, nullptr); box;
         box = ::FindWindowExW(field, box, nullptr, nullptr))
        text += WindowText(box) + "|";
    return text;
}

struct Windows {
    DWORD process;
    HWND dialog;
    std::vector<HWND> others;
};

BOOL CALLBACK CollectOtherWindow(HWND window, LPARAM into)
{
    auto& found = *reinterpret_cast<Windows*>(into);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == found.process && window != found.dialog && ::IsWindowVisible(window))
        found.others.push_back(window);
    return TRUE;
}

class OutsideMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every request the device gets is a line of its log.
        ASSERT_TRUE(m_device.Start(L"--count 1 --base-ip 127.0.1.1 --verbose", L"outside-messages-device.log"))
            << "trelvik-device.exe did not start";
        m_deviceLog = m_device.LogPath();
        ASSERT_TRUE(m_dialogProcess.Start());
        m_dialog = m_dialogProcess.Window();
        m_list = std::make_unique<RemoteList>(Item(IDC_LIST_DEVICE));
        ASSERT_TRUE(m_list->Ready());
    }

    void TearDown() override
    {
        m_list.reset();
        if (m_dialog && Running()) {
            EXPECT_TRUE(m_dialogProcess.Close());
        }
        m_device.Stop();
    }

    HWND Item(int id) const { return ::GetDlgItem(m_dialog, id); }
    bool Running() const { return m_dialogProcess.Running(); }
    bool Answers() const
    {
        DWORD_PTR result = 0;
        return ::SendMessageTimeoutW(m_dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &result) != 0;
    }

    // Visible windows of the dialog's program besides the dialog: a message box, a
    // file dialog, 批量修改IP.
    std::vector<HWND> OtherWindows() const
    {
        Windows found{::GetProcessId(m_dialogProcess.Process()), m_dialog, {}};
        ::EnumWindows(CollectOtherWindow, reinterpret_cast<LPARAM>(&found));
        return found.others;
    }

    // Everything the window shows that a command could change.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> shown;
        for (int row = 0; row < m_list->Count(); ++row)
            for (int column = 0; column < kDeviceColumnCount; ++column)
                shown.push_back(m_list->Text(row, column));
        for (int id : {IDC_IP_ORIG, IDC_IP_NEW, IDC_IP_NETMASK, IDC_IP_GATEWAY, IDC_IP_DNS})
            shown.push_back(AddressFieldText(Item(id)));
        for (int id : {IDC_ED_FILE_PATH, IDC_ED_FIRM_VER, IDC_ED_P2P_ID, IDC_ED_P2P_PASSWORD, IDC_ED_P2P_SERVER,
                       static_cast<int>(win::kIdFilter), static_cast<int>(win::kIdDeviceCount)})
            shown.push_back(WindowText(Item(id)));
        for (int id : {IDC_CK_DHCP, static_cast<int>(win::kIdAutoRefresh)})
            shown.push_back(std::to_string(::SendMessageW(Item(id), BM_GETCHECK, 0, 0)));
        shown.push_back(std::to_string(::SendMessageW(Item(IDC_LIST_DEVICE), LVM_GETSELECTEDCOUNT, 0, 0)));
        return shown;
    }

    // Returns once the dialog has taken every message posted to it before (posted
    // messages come in order, and this one's effect can be seen from here), or has ended.
    void AwaitPostedMessages(const char* after)
    {
        HWND list = Item(IDC_LIST_DEVICE);
        const int last = kDeviceColumnCount - 1;
        // Asked with a time-out: a dialog stopped by a fault must not stop the driver.
        auto width = [list, last]() -> std::optional<DWORD_PTR> {
            DWORD_PTR result = 0;
            if (!::SendMessageTimeoutW(list, LVM_GETCOLUMNWIDTH, last, 0, SMTO_ABORTIFHUNG, kAnswerMs, &result))
                return std::nullopt;
            return result;
        };
        const std::optional<DWORD_PTR> before = width();
        ASSERT_TRUE(before) << "the dialog does not answer after " << after;
        ::PostMessageW(list, LVM_SETCOLUMNWIDTH, last, MAKELPARAM(*before + 7, 0));
        const bool taken = WaitFor(
            [&] {
                std::optional<DWORD_PTR> now = width();
                return !now || *now == *before + 7;
            },
            kSearchLimit);
        ASSERT_TRUE(Running()) << "the dialog ended after " << after;
        ASSERT_TRUE(taken && width()) << "the dialog took no posted message after " << after;
        ::SendMessageW(list, LVM_SETCOLUMNWIDTH, last, MAKELPARAM(*before, 0));
    }

    std::wstring m_deviceLog;
    test::Devices m_device;
    test::Dialog m_dialogProcess;
    HWND m_dialog = nullptr;
    std::unique_ptr<RemoteList> m_list;
};

TEST_F(OutsideMessages, EnterSearchesThenNoMessageFromOutsideActs)
{
    // Enter and Escape from the filter field: Enter presses 搜索 as the default
    // button, Escape does nothing.
    HWND filter = Item(win::kIdFilter);
    ::SendMessageW(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(filter), TRUE);
    ::PostMessageW(filter, WM_KEYDOWN, VK_ESCAPE, 0);
    ::PostMessageW(filter, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(WaitFor([this] { return ::IsWindowEnabled(Item(IDC_BT_SEARCH)) == FALSE; }, kSearchLimit))
        << "Enter started no search";
    ASSERT_TRUE(WaitFor([this] { return ::IsWindowEnabled(Item(IDC_BT_SEARCH)) != FALSE; }, kSearchLimit));
    ASSERT_EQ(m_list->Count(), 1) << "the search listed other than the one device";
    // A selected row: a command that ran would have a device to go to.
    m_list->Select({0});
    ASSERT_TRUE(Running());

    ASSERT_NO_FATAL_FAILURE(AwaitPostedMessages("the search"));
    const std::vector<std::string> before = Shown();
    const std::size_t logged = LogLines(m_deviceLog).size();

    // The numbers the workers once posted with a pointer in lParam, and their
    // neighbours, with junk there.
    const LPARAM junk[] = {0x41414141, 1, 8, 0x40, -1};
    for (UINT message = WM_APP; message <= WM_APP + 0x41; ++message)
        for (LPARAM lParam : junk)
            ::PostMessageW(m_dialog, message, 0x41414141, lParam);
    ASSERT_NO_FATAL_FAILURE(AwaitPostedMessages("its own message numbers with junk"));

    // Every command id the window knows, but the host's Add: as a click would give it
    // without the control's handle, with junk, and with the real handle, both as an
    // accelerator (1) and a click (0) would; posted, then sent from here.
    std::vector<int> ids = {IDOK,
                            IDCANCEL,
                            win::kIdFilter,
                            win::kIdAutoRefresh,
                            static_cast<int>(win::kMenuExportList),
                            static_cast<int>(win::kMenuBatchAddress)};
    for (const ControlTemplate& control : kDialog102Controls)
        if (control.kind == ControlKind::kPushButton || control.kind == ControlKind::kFlatPushButton ||
            control.kind == ControlKind::kCheckBox)
            ids.push_back(control.id);
    std::vector<std::pair<WPARAM, LPARAM>> commands;
    for (int id : ids)
        for (WORD notice : {WORD{0}, WORD{1}, WORD{EN_CHANGE}})
            for (LPARAM lParam : {LPARAM{0}, LPARAM{0x41414141}, reinterpret_cast<LPARAM>(Item(id))}) {
                const WPARAM wParam = MAKEWPARAM(id, notice);
                if (!(id == IDC_BT_ADD && notice == 0))
                    commands.emplace_back(wParam, lParam);
            }
    for (const auto& [wParam, lParam] : commands)
        ::PostMessageW(m_dialog, WM_COMMAND, wParam, lParam);
    ASSERT_NO_FATAL_FAILURE(AwaitPostedMessages("posted commands"));
    for (const auto& [wParam, lParam] : commands) {
        DWORD_PTR result = 0;
        ASSERT_NE(::SendMessageTimeoutW(m_dialog, WM_COMMAND, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerMs, &result),
                  0)
            << "no answer to command " << LOWORD(wParam) << " from " << lParam;
    }
    // Notifications and owner-draw requests point into the sender's memory; 自动刷新's
    // timer is unticked.
    for (UINT message : {UINT{WM_NOTIFY}, UINT{WM_DRAWITEM}})
        for (LPARAM lParam : junk) {
            ::PostMessageW(m_dialog, message, IDC_LIST_DEVICE, lParam);
            DWORD_PTR result = 0;
            ::SendMessageTimeoutW(m_dialog, message, IDC_LIST_DEVICE, lParam, SMTO_ABORTIFHUNG, kAnswerMs, &result);
        }
    ::PostMessageW(m_dialog, WM_TIMER, win::kAutoRefreshTimer, 0);
    ASSERT_NO_FATAL_FAILURE(AwaitPostedMessages("notifications and a timer tick"));

    ASSERT_TRUE(Answers());
    EXPECT_TRUE(::IsWindowEnabled(m_dialog)) << "a modal window holds the dialog";
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_BT_SEARCH))) << "a search or a command is running";
    std::vector<HWND> others = OtherWindows();
    EXPECT_TRUE(others.empty()) << "a window opened, titled " << (others.empty() ? "" : WindowText(others[0]));
    EXPECT_EQ(Shown(), before);
    // Anything sent reaches the device within its time-outs; what it logs is looked
    // at after the longest of them would have begun.
    ::Sleep(1000);
    const std::vector<std::string> lines = LogLines(m_deviceLog);
    for (std::size_t at = logged; at < lines.size(); ++at)
        ADD_FAILURE() << "the device got: " << lines[at];
}

} // namespace
} // namespace trelvik

// Drives trelvik.exe from outside, by window messages only, as a user's clicks
// and a host client would: started with the paths of trelvik.exe and
// trelvik-device.exe, it starts three simulated devices on loopback for the whole
// run and a dialog for each suite, checks the template in pixels and the texts,
// searches and sorts. Needs a display.
#include "frontend/dialog_template.h"
#include "discovery/device_record.h"
#include "netconfig/address_check.h"
#include "netconfig/modify_ip.h"
#include "platform/ipv4.h"
#include "platform/language.h"
#include "platform/winsock_win32.h"
#include "sim/crc32.h"
#include "netconfig/address_batch.h"
#include "upgrade/upgrade_batch.h"
#include "ui/win32/batch_address_dialog_ids.h"
#include "ui/win32/list_controls.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_progress_text.h"
#include "upgrade/upgrade_stream.h"
#include "web/device_commands.h"
#include "web/web_page.h"

#include "tests/win32/driver_support.h"

#include <commctrl.h>
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace trelvik {
namespace {

using test::ClassOf;
using test::kAppearLimit;
using test::kSearchLimit;
using test::OwnedDialog;
using test::ReadWholeFile;
using test::RemoteList;
using test::WaitFor;
using test::WindowText;

constexpr std::chrono::seconds kCommandLimit{60};

// Verbose: the upgrade cases read what the devices received; slow enough for a
// transfer to be watched and cancelled.
test::DevicesForTheRun* const g_devices = static_cast<test::DevicesForTheRun*>(::testing::AddGlobalTestEnvironment(
    new test::DevicesForTheRun(L"--count 3 --firmware \"V9.9 wine\" --verbose --upgrade-slow-ms 10",
                               L"dialog-driver-devices.log")));

// A device's reply keeps its line end in the field, as the core reads it.
std::string WithoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The window's pixels as the screen shows them, as a 24-bit BMP file.
bool SaveWindowBitmap(HWND window, const char* path)
{
    ::SetForegroundWindow(window);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT r{};
    ::GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as the file keeps it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool saved = false;
    if (bitmap) {
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
        ::GdiFlush();
        const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        const DWORD imageSize = stride * static_cast<DWORD>(height);
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
        file.bfSize = file.bfOffBits + imageSize;
        if (std::FILE* out = std::fopen(path, "wb")) {
            saved = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                    std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                    std::fwrite(bits, 1, imageSize, out) == imageSize;
            saved = std::fclose(out) == 0 && saved;
        }
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
    }
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return saved;
}

// The base units template 102 gets on this system, from a copy of it: MapDialogRect
// reads them only in the process that owns the dialog.
std::optional<DialogBaseUnits> TemplateBaseUnits()
{
    test::TemplateCopy copy;
    RECT unit{0, 0, 4, 8};
    if (!copy.Window() || !::MapDialogRect(copy.Window(), &unit))
        return std::nullopt;
    return DialogBaseUnits{unit.right, unit.bottom};
}

class DialogDriver : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(s_program.Start());
        s_dialog = s_program.Window();
    }

    static void TearDownTestSuite()
    {
        // The window as it is now, list and all, for people to look at.
        if (const char* shot = std::getenv("TRELVIK_DIALOG_SHOT"); shot && *shot && s_dialog) {
            EXPECT_TRUE(SaveWindowBitmap(s_dialog, shot)) << shot;
        }
        EXPECT_TRUE(s_program.Close());
        s_dialog = nullptr;
    }

    void SetUp() override { ASSERT_NE(s_dialog, nullptr); }

    static HWND Item(int id) { return ::GetDlgItem(s_dialog, id); }

    static void Search() { ASSERT_TRUE(s_program.Search()); }

    // A click on a column heading, as the mouse gives it to the list's header.
    static void ClickHeading(int column)
    {
        HWND list = Item(IDC_LIST_DEVICE);
        HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
        int x = 0;
        for (int c = 0; c < column; ++c)
            x += static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
        x += static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)) / 2;
        LPARAM at = MAKELPARAM(x, 5);
        ::SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(header, WM_LBUTTONUP, 0, at);
    }

    // A mouse click on a row, as the list gets it.
    static void ClickRow(RemoteList& list, int row)
    {
        RECT rect = list.ItemRect(row);
        LPARAM at = MAKELPARAM(rect.left + 10, (rect.top + rect.bottom) / 2);
        HWND window = Item(IDC_LIST_DEVICE);
        ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(window, WM_LBUTTONUP, 0, at);
    }

    // Presses a button without waiting for its command: that may open a message box.
    static void Press(int id) { ::PostMessageW(Item(id), BM_CLICK, 0, 0); }

    // The text of the message box the dialog shows now, closed with OK; empty when none came.
    static std::string AnswerMessageBox()
    {
        HWND box = nullptr;
        WaitFor(
            [&box] {
                box = ::FindWindowW(L"#32770", L"trelvik");
                return box != nullptr && ::GetWindow(box, GW_OWNER) == s_dialog;
            },
            kAppearLimit);
        if (!box)
            return {};
        std::string text = WindowText(::GetDlgItem(box, 0xFFFF));
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        WaitFor([box] { return !::IsWindow(box); }, kAppearLimit);
        return text;
    }

    static test::Dialog s_program;
    static HWND s_dialog;
};

test::Dialog DialogDriver::s_program;
HWND DialogDriver::s_dialog = nullptr;

TEST_F(DialogDriver, TemplateInPixelsByTheDialogsBaseUnits)
{
    std::optional<DialogBaseUnits> units = TemplateBaseUnits();
    ASSERT_TRUE(units);
    const DialogBaseUnits base = *units;
    RECT client{};
    ::GetClientRect(s_dialog, &client);
    PixelRect whole = MapDialogRect(0, 0, kDialogWidthDlu, kDialogHeightDlu, base);
    EXPECT_EQ(client.right, whole.width);
    EXPECT_EQ(client.bottom, whole.height);
    if (base.cx == 6 && base.cy == 13) {
        EXPECT_EQ(client.right, 704);
        EXPECT_EQ(client.bottom, 613);
    }
    std::printf("base units %d x %d, client %ld x %ld\n", base.cx, base.cy, client.right, client.bottom);

    for (const ControlTemplate& control : kDialog102Controls) {
        if (control.id == IDC_STATIC)
            continue;
        SCOPED_TRACE(control.id);
        HWND item = Item(control.id);
        ASSERT_NE(item, nullptr);
        RECT r{};
        ::GetWindowRect(item, &r);
        ::MapWindowPoints(nullptr, s_dialog, reinterpret_cast<POINT*>(&r), 2);
        PixelRect want = MapDialogRect(control.x, control.y, control.cx, control.cy, base);
        EXPECT_EQ(r.left, want.x);
        EXPECT_EQ(r.top, want.y);
        // A label whose English text is longer grows to the right (list_driver.cpp checks how far).
        if (control.kind == ControlKind::kLabel && CurrentLanguage() == Language::kEnglish) {
            EXPECT_GE(r.right - r.left, want.width);
        } else {
            EXPECT_EQ(r.right - r.left, want.width);
        }
        EXPECT_EQ(r.bottom - r.top, want.height);
        EXPECT_EQ(::IsWindowVisible(item) == FALSE, control.hidden);
        if (control.kind == ControlKind::kIpAddress) {
            EXPECT_EQ(ClassOf(item), "SysIPAddress32");
        }
        if (control.kind == ControlKind::kListView) {
            EXPECT_EQ(ClassOf(item), "SysListView32");
        }
    }
}

TEST_F(DialogDriver, TextsInTheChosenLanguage)
{
    for (const RuntimeText& text : kRuntimeTexts) {
        SCOPED_TRACE(text.id);
        EXPECT_EQ(WindowText(Item(text.id)), Tr(text.text));
    }
    if (CurrentLanguage() == Language::kEnglish)
        EXPECT_EQ(WindowText(Item(IDC_BT_SEARCH)), "Search");
    else
        EXPECT_EQ(WindowText(Item(IDC_BT_SEARCH)), "搜索");
}

TEST_F(DialogDriver, AddressFieldsAreTheSystemsAndStartAsTheCoresForm)
{
    const NetworkForm form;
    EXPECT_EQ(WindowText(Item(IDC_IP_NETMASK)), FormatDottedIp(form.netMask));
    EXPECT_EQ(WindowText(Item(IDC_IP_ORIG)), FormatDottedIp(form.origIp));
    EXPECT_EQ(::IsDlgButtonChecked(s_dialog, IDC_CK_DHCP) == BST_CHECKED, form.useDhcp != 0);

    // With DHCP the device's own address fields are not typed in.
    for (bool dhcp : {true, false}) {
        ::SendMessageW(Item(IDC_CK_DHCP), BM_CLICK, 0, 0);
        for (int id : {IDC_IP_NEW, IDC_IP_NETMASK, IDC_IP_GATEWAY}) {
            EXPECT_EQ(::IsWindowEnabled(Item(id)) != FALSE, !dhcp) << id;
        }
        EXPECT_TRUE(::IsWindowEnabled(Item(IDC_IP_DNS)));
    }

    HWND field = Item(IDC_IP_ORIG);
    const DWORD address = MAKEIPADDRESS(192, 168, 1, 64);
    ::SendMessageW(field, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
    EXPECT_EQ(WindowText(field), "192.168.1.64");
    ::SendMessageW(field, IPM_CLEARADDRESS, 0, 0);
    EXPECT_NE(::SendMessageW(field, IPM_ISBLANK, 0, 0), 0);
}

TEST_F(DialogDriver, SearchListsTheDevicesAndColumnClicksSortThem)
{
    RemoteList list(Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    Search();
    ASSERT_EQ(list.Count(), 3);
    std::vector<std::string> macs = list.Column(kColMac);
    EXPECT_EQ(std::set<std::string>(macs.begin(), macs.end()),
              (std::set<std::string>{"00:1A:2B:00:00:01", "00:1A:2B:00:00:02", "00:1A:2B:00:00:03"}));
    EXPECT_EQ(list.Column(kColIndex), (std::vector<std::string>{"1", "2", "3"}));

    // The address column sorts by value, first ascending, then the other way;
    // the numbers stay 1, 2, 3 from the top.
    ClickHeading(kColIp);
    EXPECT_EQ(list.Column(kColIp), (std::vector<std::string>{"127.0.1.1", "127.0.1.2", "127.0.1.3"}));
    ClickHeading(kColIp);
    EXPECT_EQ(list.Column(kColIp), (std::vector<std::string>{"127.0.1.3", "127.0.1.2", "127.0.1.1"}));
    EXPECT_EQ(list.Column(kColIndex), (std::vector<std::string>{"1", "2", "3"}));
    // Row numbers are no key.
    ClickHeading(kColIndex);
    EXPECT_EQ(list.Column(kColIp), (std::vector<std::string>{"127.0.1.3", "127.0.1.2", "127.0.1.1"}));

    // A second search lists afresh, in arrival order again.
    Search();
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Column(kColIndex), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(DialogDriver, ModifyIpReaddressesTheClickedDevice)
{
    RemoteList list(Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    Search();
    std::vector<std::string> ips = list.Column(kColIp);
    auto at = std::find(ips.begin(), ips.end(), "127.0.1.2");
    ASSERT_NE(at, ips.end());
    const int row = static_cast<int>(at - ips.begin());
    const std::string mac = list.Text(row, kColMac);

    ClickRow(list, row);
    ASSERT_TRUE(WaitFor([] { return WindowText(Item(IDC_IP_ORIG)) == "127.0.1.2"; }, kAppearLimit));

    // Refused by the core's rule, with its message; nothing changes.
    ::SendMessageW(Item(IDC_IP_NEW), IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(127, 0, 1, 255)));
    Press(IDC_BT_MODIFY_IP);
    EXPECT_EQ(AnswerMessageBox(), Tr(kInvalidNewIpMessage));

    // An empty gateway is filled in, and the device takes the new address.
    ::SendMessageW(Item(IDC_IP_NEW), IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(127, 0, 1, 20)));
    ::SendMessageW(Item(IDC_IP_GATEWAY), IPM_SETADDRESS, 0, 0);
    Press(IDC_BT_MODIFY_IP);
    ASSERT_TRUE(WaitFor([] { return WindowText(Item(IDC_IP_GATEWAY)) == "127.0.1.1"; }, kAppearLimit));
    Search();
    ips = list.Column(kColIp);
    at = std::find(ips.begin(), ips.end(), "127.0.1.20");
    ASSERT_NE(at, ips.end()) << "no row at the new address";
    EXPECT_EQ(list.Text(static_cast<int>(at - ips.begin()), kColMac), mac);
    EXPECT_EQ(std::count(ips.begin(), ips.end(), "127.0.1.2"), 0);
}

TEST_F(DialogDriver, PingTellsAnAddressInUse)
{
    // Every loopback address answers.
    ::SendMessageW(Item(IDC_IP_NEW), IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(127, 0, 1, 1)));
    Press(IDC_BT_PING);
    EXPECT_EQ(AnswerMessageBox(), Tr(kAddressTakenMessage));
}

// A search holds no device command back: Ping and 获取 answer while it still waits,
// and the search ends as usual.
TEST_F(DialogDriver, DeviceCommandsRunWhileASearchWaits)
{
    ::SendMessageW(Item(IDC_IP_NEW), IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(127, 0, 1, 1)));
    ::SetWindowTextW(Item(IDC_ED_FIRM_VER), L"");
    const auto searching = [] { return ::IsWindowEnabled(Item(IDC_BT_SEARCH)) == FALSE; };
    Press(IDC_BT_SEARCH);
    ASSERT_TRUE(WaitFor(searching, kSearchLimit));
    Press(IDC_BT_PING);
    EXPECT_EQ(AnswerMessageBox(), Tr(kAddressTakenMessage));
    // The rows listed so far: the first one is a device of the run, whatever its address.
    RemoteList list(Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    ASSERT_TRUE(WaitFor([&] { return list.Count() > 0; }, kSearchLimit));
    list.Select({0});
    Press(IDC_BT_GET_FIRM_VER);
    EXPECT_TRUE(WaitFor([] { return WithoutLineEnd(WindowText(Item(IDC_ED_FIRM_VER))) == "V9.9 wine"; }, kCommandLimit))
        << WindowText(Item(IDC_ED_FIRM_VER));
    EXPECT_TRUE(WaitFor([&] { return !searching(); }, kSearchLimit));
    EXPECT_EQ(list.Count(), 3);
}

TEST_F(DialogDriver, WebCommandsOfTheClickedRow)
{
    RemoteList list(Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    Search();
    std::vector<std::string> ips = list.Column(kColIp);
    auto at = std::find(ips.begin(), ips.end(), "127.0.1.1");
    ASSERT_NE(at, ips.end());
    ClickRow(list, static_cast<int>(at - ips.begin()));
    ASSERT_TRUE(WaitFor([] { return WindowText(Item(IDC_IP_ORIG)) == "127.0.1.1"; }, kAppearLimit));

    // The version the simulated devices were started with (g_devices above).
    Press(IDC_BT_GET_FIRM_VER);
    EXPECT_TRUE(WaitFor([] { return WithoutLineEnd(WindowText(Item(IDC_ED_FIRM_VER))) == "V9.9 wine"; }, kCommandLimit))
        << WindowText(Item(IDC_ED_FIRM_VER));

    // What 设置 stored, 获取 reads back from the device.
    const std::pair<int, const char*> fields[] = {
        {IDC_ED_P2P_ID, "WIN0042"}, {IDC_ED_P2P_PASSWORD, "pass42"}, {IDC_ED_P2P_SERVER, "p2p.example.test"}};
    for (const auto& [id, text] : fields)
        ::SetWindowTextW(Item(id), WideFromUtf8(text).c_str());
    Press(IDC_BT_SET_P2P);
    EXPECT_EQ(AnswerMessageBox(), Tr(kP2pSetSucceeded));
    for (const auto& [id, text] : fields)
        ::SetWindowTextW(Item(id), L"");
    Press(IDC_BT_GET_P2P);
    EXPECT_TRUE(WaitFor([] { return WithoutLineEnd(WindowText(Item(IDC_ED_P2P_SERVER))) == "p2p.example.test"; },
                        kCommandLimit));
    for (const auto& [id, text] : fields) {
        EXPECT_EQ(WithoutLineEnd(WindowText(Item(id))), text);
    }
}

TEST_F(DialogDriver, DoubleClickOpensTheRowsWebPage)
{
    // The test's Wine prefix "opens" http addresses into this file (tests/win32/prefix.reg).
    const char* opened = "C:\\opened-url.txt";
    std::remove(opened);
    RemoteList list(Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    Search();
    ASSERT_GT(list.Count(), 0);
    std::optional<std::string> url = DeviceWebAddress(list.Text(0, kColIp), list.Text(0, kColHttpPort));
    ASSERT_TRUE(url);

    RECT rect = list.ItemRect(0);
    LPARAM at = MAKELPARAM(rect.left + 10, (rect.top + rect.bottom) / 2);
    HWND window = Item(IDC_LIST_DEVICE);
    ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(window, WM_LBUTTONUP, 0, at);
    ::PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ::PostMessageW(window, WM_LBUTTONUP, 0, at);
    std::string text;
    EXPECT_TRUE(WaitFor(
        [&] {
            std::FILE* in = std::fopen(opened, "rb");
            if (!in)
                return false;
            char buffer[512] = {};
            text.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, in));
            std::fclose(in);
            return WithoutLineEnd(text) == *url;
        },
        kCommandLimit))
        << text;
}


// 升级, the list's menu, 批量修改IP and 导出列表: each suite starts a dialog of its own.

// Answers the system's open or save dialog that `owner` shows now with `path`, as a
// user types a name and presses Enter; false when no such dialog came.
bool ChooseInFileDialog(HWND owner, const std::string& path)
{
    HWND dialog = nullptr;
    if (!WaitFor([&] { return (dialog = OwnedDialog(owner)) != nullptr; }, kAppearLimit))
        return false;
    // The file name is a combo box (cmb13) in the Explorer-style dialog, an edit (edt1) in older ones.
    HWND name = ::GetDlgItem(dialog, 0x47c);
    if (!name)
        name = ::GetDlgItem(dialog, 0x480);
    if (!name)
        return false;
    std::wstring wide = WideFromUtf8(path);
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
    return WaitFor([dialog] { return !::IsWindow(dialog); }, kAppearLimit);
}

// Selects exactly these rows of a list view in another process.
void SelectRows(HWND list, const std::vector<int>& rows)
{
    DWORD pid = 0;
    ::GetWindowThreadProcessId(list, &pid);
    HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    void* memory = ::VirtualAllocEx(process, nullptr, sizeof(LVITEMW), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(memory, nullptr);
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::WriteProcessMemory(process, memory, &item, sizeof item, nullptr);
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(memory));
    item.state = LVIS_SELECTED;
    item.stateMask = LVIS_SELECTED;
    ::WriteProcessMemory(process, memory, &item, sizeof item, nullptr);
    for (int row : rows)
        ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory));
    ::VirtualFreeEx(process, memory, 0, MEM_RELEASE);
    ::CloseHandle(process);
}

// What the simulated devices logged so far.
std::string DeviceLog()
{
    return g_devices->Log();
}

// A package of `size` pseudo-random bytes at `path`; its CRC-32 as the simulator logs it.
std::uint32_t WritePackage(const std::string& path, std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = static_cast<std::uint32_t>(size);
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr) << path;
    if (out) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    return sim::Crc32Update(0, bytes.data(), bytes.size());
}

// The row listing `ip`, or -1.
int RowOf(RemoteList& list, const std::string& ip)
{
    std::vector<std::string> ips = list.Column(kColIp);
    auto at = std::find(ips.begin(), ips.end(), ip);
    return at == ips.end() ? -1 : static_cast<int>(at - ips.begin());
}

class DialogUpgradeDriver : public DialogDriver {
protected:
    // Without a screenshot: the main suite's window is the one kept.
    static void TearDownTestSuite() { CloseOwnDialog(); }

    static void CloseOwnDialog()
    {
        EXPECT_TRUE(s_program.Close());
        s_dialog = nullptr;
    }

    // Chooses the package at `path` by 添加文件 and the system's open dialog.
    static void ChoosePackage(const std::string& path)
    {
        Press(IDC_BT_ADD_FILE);
        ASSERT_TRUE(ChooseInFileDialog(s_dialog, path)) << "no open dialog for the package";
        EXPECT_TRUE(WaitFor([&] { return WindowText(Item(IDC_ED_FILE_PATH)) == path; }, kAppearLimit))
            << WindowText(Item(IDC_ED_FILE_PATH));
    }

    // The progress bar over the path field.
    static HWND ProgressBar() { return ::GetDlgItem(s_dialog, 0x7A01); }

    static bool PickFromListMenu(int entry) { return test::PickFromListMenu(s_dialog, entry); }
};

// Two selected rows: each device's own address and port, one after the other, the
// progress drawn over the path field, every control resting meanwhile, then one
// line per device; the simulator received each package byte for byte.
TEST_F(DialogUpgradeDriver, TwoRowsGetThePackageWhole)
{
    ASSERT_NE(DeviceLog().find("ready"), std::string::npos) << "the simulator's log is not read";
    RemoteList list(Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    Search();
    const int first = RowOf(list, "127.0.1.1");
    const int third = RowOf(list, "127.0.1.3");
    ASSERT_GE(first, 0);
    ASSERT_GE(third, 0);
    const std::string package = "C:\\trelvik-upgrade-two.package";
    const std::size_t size = 300 * 1024 + 17;
    const std::uint32_t crc = WritePackage(package, size);
    ChoosePackage(package);

    SelectRows(Item(IDC_LIST_DEVICE), {first, third});
    std::vector<UpgradeTarget> targets;
    for (int row : {first, third})
        targets.push_back(UpgradeTargetFromRow(list.Text(row, kColIp), list.Text(row, kColHttpPort)));
    if (first > third)
        std::swap(targets[0], targets[1]); // top down
    Press(IDC_BT_UPGRADE);
    EXPECT_EQ(AnswerMessageBox(), Tr(kUpgradeStartMessage));

    // Progress as the core words it, for one of the two devices, while everything rests.
    std::string seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            HWND bar = ProgressBar();
            if (!bar || !::IsWindowVisible(bar) || ::SendMessageW(bar, PBM_GETPOS, 0, 0) <= 0)
                return false;
            seen = WindowText(bar);
            return true;
        },
        kCommandLimit))
        << "no progress shown";
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_BT_SEARCH)));
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_LIST_DEVICE)));
    bool worded = false;
    for (std::size_t i = 0; i < targets.size(); ++i)
        worded = worded || seen.rfind(UpgradeProgressText(targets[i].host, i, 2, 0, 0) + "：", 0) == 0;
    EXPECT_TRUE(worded) << seen;

    EXPECT_EQ(AnswerMessageBox(), UpgradeOutcomeText({{targets[0], kUpgradeAccepted}, {targets[1], kUpgradeAccepted}}));
    EXPECT_FALSE(::IsWindowVisible(ProgressBar()));
    EXPECT_TRUE(::IsWindowVisible(Item(IDC_ED_FILE_PATH)));
    EXPECT_EQ(WindowText(Item(IDC_ED_FILE_PATH)), package); // the same package may go out again
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_BT_SEARCH)));
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_LIST_DEVICE)));
    char line[160];
    for (int device : {1, 3}) {
        std::snprintf(line, sizeof line, "upgrade device %d bytes=%zu of=%zu crc32=%08x reply=@0@", device, size, size,
                      unsigned{crc});
        EXPECT_TRUE(WaitFor([&] { return DeviceLog().find(line) != std::string::npos; }, kCommandLimit)) << line;
    }
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    return lines;
}

// 导出列表… writes the rows as listed, by the system's save dialog: CSV for a .csv
// name, JSON for a .json one, whatever type the dialog had chosen.
TEST_F(DialogUpgradeDriver, ExportWritesTheListedRows)
{
    RemoteList list(Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    ClickHeading(kColIp); // the file follows the order shown
    ASSERT_EQ(list.Count(), 3);
    const std::vector<std::string> macs = list.Column(kColMac);
    const std::vector<std::string> ips = list.Column(kColIp);

    const std::string csvPath = "C:\\trelvik-export.csv";
    std::remove(csvPath.c_str());
    ASSERT_TRUE(PickFromListMenu(1)) << "no menu";
    ASSERT_TRUE(ChooseInFileDialog(s_dialog, csvPath)) << "no save dialog";
    std::string csv;
    EXPECT_TRUE(WaitFor([&] { return !(csv = ReadWholeFile(csvPath)).empty(); }, kCommandLimit));
    std::vector<std::string> lines = Lines(csv);
    ASSERT_EQ(lines.size(), 4u) << csv;
    EXPECT_EQ(lines[0].rfind("index,", 0), 0u) << lines[0];
    for (std::size_t row = 0; row < 3; ++row) {
        const std::string& line = lines[row + 1];
        EXPECT_EQ(line.rfind(std::to_string(row + 1) + ",", 0), 0u) << line;
        EXPECT_NE(line.find("\"" + macs[row] + "\""), std::string::npos) << line;
        EXPECT_NE(line.find(ips[row]), std::string::npos) << line;
    }

    const std::string jsonPath = "C:\\trelvik-export.json";
    std::remove(jsonPath.c_str());
    ASSERT_TRUE(PickFromListMenu(1)) << "no menu";
    ASSERT_TRUE(ChooseInFileDialog(s_dialog, jsonPath)) << "no save dialog";
    std::string json;
    EXPECT_TRUE(WaitFor([&] { return !(json = ReadWholeFile(jsonPath)).empty(); }, kCommandLimit));
    EXPECT_EQ(json.front(), '[') << json;
    std::size_t at = 0;
    for (const std::string& mac : macs) {
        at = json.find("\"" + mac + "\"", at);
        EXPECT_NE(at, std::string::npos) << mac << " not in order in " << json;
    }
}

// Closing the window while the package goes out offers to cancel; accepted, the
// transfer is cut (the device never has the whole package), the cancellation is
// reported, and the window closes after.
TEST_F(DialogUpgradeDriver, ClosingDuringTheTransferCancelsIt)
{
    RemoteList list(Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    const int row = RowOf(list, "127.0.1.1");
    ASSERT_GE(row, 0);
    ClickRow(list, row);
    ASSERT_TRUE(WaitFor([] { return WindowText(Item(IDC_IP_ORIG)) == "127.0.1.1"; }, kAppearLimit));
    const std::string package = "C:\\trelvik-upgrade-cancel.package";
    const std::size_t size = 2 * 1024 * 1024 + 5;
    WritePackage(package, size);
    ChoosePackage(package);

    Press(IDC_BT_UPGRADE);
    EXPECT_EQ(AnswerMessageBox(), Tr(kUpgradeStartMessage));
    ASSERT_TRUE(WaitFor(
        [] {
            HWND bar = ProgressBar();
            return bar && ::SendMessageW(bar, PBM_GETPOS, 0, 0) > 0;
        },
        kCommandLimit));
    ::PostMessageW(s_dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(AnswerMessageBox(), Tr("正在上传升级文件。取消升级并关闭窗口吗？"));
    EXPECT_EQ(AnswerMessageBox(), Tr(kUpgradeCancelledMessage));
    EXPECT_EQ(::WaitForSingleObject(s_program.Process(), 30000), WAIT_OBJECT_0) << "the window stayed";
    char line[160];
    std::snprintf(line, sizeof line, " of=%zu ", size);
    std::string log;
    EXPECT_TRUE(WaitFor(
        [&] {
            log = DeviceLog();
            std::size_t at = log.find(line);
            return at != std::string::npos && log.find("incomplete", at) != std::string::npos;
        },
        kCommandLimit))
        << "the device did not see the transfer cut: " << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    const std::string whole = "bytes=" + std::to_string(size) + line;
    EXPECT_EQ(log.find(whole), std::string::npos) << "the whole package arrived";
}


// Every loopback address answers an echo, so the batch's address check finds them
// free only where the namespace's echo replies are off: TRELVIK_NO_ECHO says so.
class DialogBatchDriver : public DialogUpgradeDriver {
protected:
    static void SetUpTestSuite()
    {
        if (!std::getenv("TRELVIK_NO_ECHO"))
            GTEST_SKIP() << "loopback answers echoes here: the batch would find no address free";
        DialogUpgradeDriver::SetUpTestSuite();
    }

    void SetUp() override
    {
        if (!std::getenv("TRELVIK_NO_ECHO"))
            GTEST_SKIP() << "run with the echo replies off";
        DialogUpgradeDriver::SetUp();
    }
};

// 批量修改IP…: the selected devices planned from the start address up, a start the
// rule refuses said and not runnable, and after 开始 each device moved and the list
// searched again.
TEST_F(DialogBatchDriver, SelectedDevicesCountUpFromTheStart)
{
    RemoteList list(Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    Search();
    ClickHeading(kColIp);
    const int first = RowOf(list, "127.0.1.1");
    const int third = RowOf(list, "127.0.1.3");
    ASSERT_GE(first, 0);
    ASSERT_GE(third, 0);
    const std::vector<std::string> macs{list.Text(first, kColMac), list.Text(third, kColMac)};
    SelectRows(Item(IDC_LIST_DEVICE), {first, third});
    ASSERT_TRUE(PickFromListMenu(2)) << "no menu";
    HWND batch = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (batch = OwnedDialog(s_dialog)) != nullptr; }, kAppearLimit));
    EXPECT_EQ(WindowText(batch), Tr("批量修改IP"));
    EXPECT_EQ(WindowText(::GetDlgItem(batch, IDC_BATCH_RUN)), Tr("开始"));
    RemoteList plan(::GetDlgItem(batch, IDC_BATCH_PLAN));
    ASSERT_TRUE(plan.Ready());
    HWND start = ::GetDlgItem(batch, IDC_BATCH_START);
    HWND run = ::GetDlgItem(batch, IDC_BATCH_RUN);

    ::SendMessageW(start, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"224.0.0.10"));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(batch, IDC_BATCH_FAULT)));
    EXPECT_NE(WindowText(::GetDlgItem(batch, IDC_BATCH_FAULT)).find("224.0.0.10"), std::string::npos);
    EXPECT_FALSE(::IsWindowEnabled(run));

    ::SendMessageW(start, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"127.0.1.50"));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(batch, IDC_BATCH_FAULT)));
    EXPECT_TRUE(::IsWindowEnabled(run));
    EXPECT_EQ(plan.Column(0), macs);
    EXPECT_EQ(plan.Column(1), (std::vector<std::string>{"127.0.1.1", "127.0.1.3"}));
    EXPECT_EQ(plan.Column(2), (std::vector<std::string>{"127.0.1.50", "127.0.1.51"}));

    ::PostMessageW(run, BM_CLICK, 0, 0);
    BatchEntry moved;
    moved.outcome = BatchOutcome::kMoved;
    EXPECT_TRUE(WaitFor([&] { return !plan.Text(0, 3).empty() && !plan.Text(1, 3).empty(); }, kCommandLimit));
    EXPECT_EQ(plan.Column(3), (std::vector<std::string>(2, BatchOutcomeText(moved, {}))));
    ::PostMessageW(batch, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor([batch] { return !::IsWindow(batch); }, kAppearLimit));

    // The list was searched again: the devices where they are now.
    EXPECT_TRUE(WaitFor([&] { return RowOf(list, "127.0.1.50") >= 0 && RowOf(list, "127.0.1.51") >= 0; },
                        kSearchLimit));
    EXPECT_TRUE(WaitFor([] { return ::IsWindowEnabled(Item(IDC_BT_SEARCH)) != FALSE; }, kSearchLimit));
    EXPECT_EQ(list.Text(RowOf(list, "127.0.1.50"), kColMac), macs[0]);
    EXPECT_EQ(list.Text(RowOf(list, "127.0.1.51"), kColMac), macs[1]);
    EXPECT_EQ(RowOf(list, "127.0.1.1"), -1);
}


// 载入计划…: the devices a plan file names by MAC, not the selected ones, each get the
// address of its line; a file with an invalid line is said and plans nothing.
TEST_F(DialogBatchDriver, PlanFileNamesDevicesAndAddresses)
{
    RemoteList list(Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    ASSERT_GE(list.Count(), 2); // as the batch before left it
    const std::string mac = list.Text(1, kColMac);
    const std::string from = list.Text(1, kColIp);
    std::string typed = mac; // as a spreadsheet may hold it
    for (char& c : typed)
        c = c == ':' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string badPlan = "C:\\trelvik-plan-bad.csv";
    const std::string goodPlan = "C:\\trelvik-plan.csv";
    for (const auto& [path, text] : {std::pair{badPlan, std::string("mac,ip\nnot-a-mac,127.0.1.70\n")},
                                     std::pair{goodPlan, "mac,ip\n" + typed + ",127.0.1.70\n"}}) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    SelectRows(Item(IDC_LIST_DEVICE), {0});
    ASSERT_TRUE(PickFromListMenu(2)) << "no menu";
    HWND batch = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (batch = OwnedDialog(s_dialog)) != nullptr; }, kAppearLimit));
    RemoteList plan(::GetDlgItem(batch, IDC_BATCH_PLAN));
    ASSERT_TRUE(plan.Ready());
    HWND load = ::GetDlgItem(batch, IDC_BATCH_LOAD_PLAN);
    HWND run = ::GetDlgItem(batch, IDC_BATCH_RUN);
    EXPECT_EQ(WindowText(load), Tr("载入计划…"));

    ::PostMessageW(load, BM_CLICK, 0, 0);
    ASSERT_TRUE(ChooseInFileDialog(batch, badPlan)) << "no open dialog for the plan";
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(::GetDlgItem(batch, IDC_BATCH_FAULT)) != FALSE; },
                        kAppearLimit));
    EXPECT_FALSE(::IsWindowEnabled(run));
    EXPECT_EQ(plan.Column(0), (std::vector<std::string>{list.Text(0, kColMac)})) << "the selection stays planned";

    ::PostMessageW(load, BM_CLICK, 0, 0);
    ASSERT_TRUE(ChooseInFileDialog(batch, goodPlan)) << "no open dialog for the plan";
    EXPECT_TRUE(WaitFor([&] { return plan.Column(0) == std::vector<std::string>{mac}; }, kAppearLimit))
        << (plan.Count() ? plan.Text(0, 0) : "");
    EXPECT_EQ(plan.Column(1), (std::vector<std::string>{from}));
    EXPECT_EQ(plan.Column(2), (std::vector<std::string>{"127.0.1.70"}));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(batch, IDC_BATCH_START))) << "the plan names the addresses";
    EXPECT_TRUE(::IsWindowEnabled(run));

    ::PostMessageW(run, BM_CLICK, 0, 0);
    BatchEntry moved;
    moved.outcome = BatchOutcome::kMoved;
    EXPECT_TRUE(WaitFor([&] { return !plan.Text(0, 3).empty(); }, kCommandLimit));
    EXPECT_EQ(plan.Text(0, 3), BatchOutcomeText(moved, {}));
    ::PostMessageW(batch, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor([batch] { return !::IsWindow(batch); }, kAppearLimit));
    EXPECT_TRUE(WaitFor([&] { return RowOf(list, "127.0.1.70") >= 0; }, kSearchLimit));
    EXPECT_TRUE(WaitFor([] { return ::IsWindowEnabled(Item(IDC_BT_SEARCH)) != FALSE; }, kSearchLimit));
    EXPECT_EQ(list.Text(RowOf(list, "127.0.1.70"), kColMac), mac);
}

// A pixel of the dialog as the screen shows it, at client coordinates.
COLORREF ClientPixel(HWND window, int x, int y)
{
    POINT at{x, y};
    ::ClientToScreen(window, &at);
    HDC screen = ::GetDC(nullptr);
    COLORREF pixel = ::GetPixel(screen, at.x, at.y);
    ::ReleaseDC(nullptr, screen);
    return pixel;
}

TEST_F(DialogDriver, SkinDrawnFromTheGeneratedPictures)
{
    // No system title bar or frame: the picture's band stands in for them.
    const LONG_PTR style = ::GetWindowLongPtrW(s_dialog, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    // The program's icon, in the sizes the window and the shell ask for. (Wine
    // answers WM_GETICON from another process with none, so the resource is read.)
    HMODULE resources =
        ::LoadLibraryExW(test::DialogProgram().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(resources, nullptr);
    for (int size : {16, 32, 48, 256}) {
        auto icon = static_cast<HICON>(::LoadImageW(resources, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0));
        ICONINFO info{};
        BITMAP colour{};
        EXPECT_TRUE(icon && ::GetIconInfo(icon, &info) && ::GetObjectW(info.hbmColor, sizeof colour, &colour))
            << size;
        EXPECT_EQ(colour.bmWidth, size);
        if (info.hbmColor)
            ::DeleteObject(info.hbmColor);
        if (info.hbmMask)
            ::DeleteObject(info.hbmMask);
        if (icon)
            ::DestroyIcon(icon);
    }
    ::FreeLibrary(resources);
    EXPECT_EQ(::GetWindowLongPtrW(Item(IDC_BT_CLOSE), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);

    ::SetForegroundWindow(s_dialog);
    ::RedrawWindow(s_dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT client{};
    ::GetClientRect(s_dialog, &client);
    // The background's first and last rows and its grey body (res/make_skin.cpp).
    EXPECT_EQ(ClientPixel(s_dialog, client.right / 2, 0), RGB(116, 129, 167));
    EXPECT_EQ(ClientPixel(s_dialog, client.right / 2, client.bottom - 1), RGB(32, 43, 76));
    EXPECT_EQ(ClientPixel(s_dialog, client.right - 3, client.bottom / 2), RGB(192, 192, 192));

    // A label shows the picture through where it has no text: the right end of 原IP.
    RECT label{};
    ::GetWindowRect(Item(IDC_ST_ORIG_IP), &label);
    ::MapWindowPoints(nullptr, s_dialog, reinterpret_cast<POINT*>(&label), 2);
    EXPECT_EQ(ClientPixel(s_dialog, label.right - 2, label.top + 1), RGB(192, 192, 192));
    // The title label is white on the band: some of its pixels are.
    RECT title{};
    ::GetWindowRect(Item(IDC_ST_TITLE), &title);
    ::MapWindowPoints(nullptr, s_dialog, reinterpret_cast<POINT*>(&title), 2);
    int white = 0;
    for (int y = title.top; y < title.bottom; ++y)
        for (int x = title.left; x < title.right; ++x)
            white += ClientPixel(s_dialog, x, y) == RGB(255, 255, 255);
    EXPECT_GT(white, 10);

    // The close button's corner: the picture at rest, then the one under the pointer.
    RECT close{};
    ::GetWindowRect(Item(IDC_BT_CLOSE), &close);
    ::MapWindowPoints(nullptr, s_dialog, reinterpret_cast<POINT*>(&close), 2);
    EXPECT_EQ(ClientPixel(s_dialog, close.left, close.top), RGB(200, 225, 245));
    POINT centre{(close.left + close.right) / 2, (close.top + close.bottom) / 2};
    ::ClientToScreen(s_dialog, &centre);
    ::SetCursorPos(centre.x, centre.y);
    EXPECT_TRUE(WaitFor([&] { return ClientPixel(s_dialog, close.left, close.top) == RGB(190, 220, 245); },
                        std::chrono::seconds(10)))
        << std::hex << ClientPixel(s_dialog, close.left, close.top);
    ::SetCursorPos(0, 0);
    EXPECT_TRUE(WaitFor([&] { return ClientPixel(s_dialog, close.left, close.top) == RGB(200, 225, 245); },
                        std::chrono::seconds(10)));
}

// The window that has the keyboard focus in the thread of `window`.
HWND FocusOf(HWND window)
{
    GUITHREADINFO info{sizeof(info)};
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

// The sort flags of heading `column` of a list in another process.
int HeadingSortFlags(HWND list, int column)
{
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    DWORD pid = 0;
    ::GetWindowThreadProcessId(header, &pid);
    HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process)
        return -1;
    void* memory = ::VirtualAllocEx(process, nullptr, sizeof(HDITEMW), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    int flags = -1;
    if (memory && ::WriteProcessMemory(process, memory, &item, sizeof item, nullptr) &&
        ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(memory)) &&
        ::ReadProcessMemory(process, memory, &item, sizeof item, nullptr))
        flags = item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    if (memory)
        ::VirtualFreeEx(process, memory, 0, MEM_RELEASE);
    ::CloseHandle(process);
    return flags;
}

// Which heading carries which arrow: the columns' sort flags in order.
std::vector<int> SortArrows(HWND list)
{
    std::vector<int> arrows;
    for (int column = 0; column < kDeviceColumnCount; ++column)
        arrows.push_back(HeadingSortFlags(list, column));
    return arrows;
}

std::vector<int> ArrowOn(int column, int flag)
{
    std::vector<int> arrows(kDeviceColumnCount, 0);
    arrows[static_cast<std::size_t>(column)] = flag;
    return arrows;
}

std::wstring VersionValue(const std::vector<char>& block, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    std::wstring path = std::wstring(L"\\StringFileInfo\\080403a4\\") + name;
    if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length) || !value)
        return L"(none)";
    return static_cast<const wchar_t*>(value);
}

TEST_F(DialogDriver, ManifestAsksForCommonControls6AsInvokerAndDpiAwareness)
{
    HMODULE resources =
        ::LoadLibraryExW(test::DialogProgram().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(resources, nullptr);
    HRSRC found = ::FindResourceW(resources, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(found, nullptr) << "no manifest 1";
    const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(resources, found)));
    const std::string manifest(bytes, ::SizeofResource(resources, found));
    ::FreeLibrary(resources);
    for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "<requestedExecutionLevel level=\"asInvoker\"",
                             "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
    // The system took it: the running program's common controls are the side-by-side version 6.
    HMODULE modules[512] = {};
    DWORD filled = 0;
    ASSERT_TRUE(::K32EnumProcessModulesEx(s_program.Process(), modules, sizeof modules, &filled, LIST_MODULES_ALL));
    std::string controls;
    for (DWORD i = 0; i < filled / sizeof(HMODULE) && i < 512; ++i) {
        wchar_t name[MAX_PATH] = {};
        ::K32GetModuleFileNameExW(s_program.Process(), modules[i], name, MAX_PATH);
        std::string path = Utf8FromWide(name);
        std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
        if (path.size() >= 12 && path.compare(path.size() - 12, 12, "comctl32.dll") == 0)
            controls = path;
    }
    EXPECT_NE(controls.find("common-controls"), std::string::npos) << controls;
    EXPECT_NE(controls.find("_6.0."), std::string::npos) << controls;
}

TEST_F(DialogDriver, VersionBlockIsChinesePrcCodePage936Version2000)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(test::DialogProgram().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(test::DialogProgram().c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed);
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 2));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 2));
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);

    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                                 &length) && translation);
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 936);

    EXPECT_EQ(VersionValue(block, L"FileDescription"), L"Daveri Vivida");
    EXPECT_EQ(VersionValue(block, L"ProductName"), L"Daveri Vivida");
    EXPECT_EQ(VersionValue(block, L"FileVersion"), L"2.0.0.0");
    EXPECT_EQ(VersionValue(block, L"ProductVersion"), L"2.0.0.0");
}

TEST_F(DialogDriver, TheCloseButtonTakesTheFocusWhenPressed)
{
    HWND close = Item(IDC_BT_CLOSE);
    ::SendMessageW(s_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_BT_SEARCH)), TRUE);
    ASSERT_EQ(FocusOf(s_dialog), Item(IDC_BT_SEARCH));
    RECT r{};
    ::GetClientRect(close, &r);
    ::SendMessageW(close, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right / 2, r.bottom / 2));
    EXPECT_EQ(FocusOf(s_dialog), close);
    // Let go off the button: no click, the window stays.
    const LPARAM outside = MAKELPARAM(r.right / 2, r.bottom + 40);
    ::SendMessageW(close, WM_MOUSEMOVE, MK_LBUTTON, outside);
    ::SendMessageW(close, WM_LBUTTONUP, 0, outside);
    EXPECT_TRUE(::IsWindow(s_dialog) && ::IsWindowVisible(s_dialog));
    ::SendMessageW(s_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_BT_SEARCH)), TRUE);
}

TEST_F(DialogDriver, TheP2pPasswordShowsDots)
{
    HWND password = Item(IDC_ED_P2P_PASSWORD);
    EXPECT_NE(::GetWindowLongPtrW(password, GWL_STYLE) & ES_PASSWORD, 0);
    EXPECT_NE(::SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0), 0);
    for (int id : {IDC_ED_P2P_ID, IDC_ED_P2P_SERVER, IDC_ED_FIRM_VER, IDC_ED_FILE_PATH})
        EXPECT_EQ(::GetWindowLongPtrW(Item(id), GWL_STYLE) & ES_PASSWORD, 0) << id;
}

TEST_F(DialogDriver, TheSortedHeadingShowsItsArrowAndTheSortOutlivesASearch)
{
    RemoteList list(Item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    Search();
    ASSERT_EQ(list.Count(), 3);
    const HWND view = Item(IDC_LIST_DEVICE);
    ClickHeading(kColIp);
    ClickHeading(kColIp);
    EXPECT_EQ(SortArrows(view), ArrowOn(kColIp, HDF_SORTDOWN));
    ClickHeading(kColMac);
    EXPECT_EQ(SortArrows(view), ArrowOn(kColMac, HDF_SORTUP));
    ClickHeading(kColIp);
    ASSERT_EQ(SortArrows(view), ArrowOn(kColIp, HDF_SORTUP));

    // A new search lists its rows as they come, under the same sort: the next
    // click on the column turns its direction, to descending.
    Search();
    EXPECT_EQ(SortArrows(view), ArrowOn(kColIp, HDF_SORTUP));
    ClickHeading(kColIp);
    EXPECT_EQ(SortArrows(view), ArrowOn(kColIp, HDF_SORTDOWN));
    // By value, whatever addresses the earlier cases gave the devices.
    std::vector<std::string> ips = list.Column(kColIp);
    EXPECT_TRUE(std::is_sorted(ips.begin(), ips.end(), [](const std::string& a, const std::string& b) {
        return ParseDottedIp(a) > ParseDottedIp(b);
    })) << ::testing::PrintToString(ips);
}

TEST_F(DialogDriver, CtrlFPutsTheFocusInTheFilter)
{
    HWND filter = Item(win::kIdFilter);
    ::SendMessageW(s_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_BT_SEARCH)), TRUE);
    ::SetForegroundWindow(s_dialog);
    ASSERT_TRUE(WaitFor([] { return ::GetForegroundWindow() == s_dialog; }, kAppearLimit));
    ASSERT_EQ(FocusOf(s_dialog), Item(IDC_BT_SEARCH));
    INPUT keys[4] = {};
    const WORD codes[4] = {VK_CONTROL, 'F', 'F', VK_CONTROL};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = codes[i];
        keys[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    ASSERT_EQ(::SendInput(4, keys, sizeof(INPUT)), 4u);
    EXPECT_TRUE(WaitFor([filter] { return FocusOf(s_dialog) == filter; }, kAppearLimit));
    // The key is the shortcut's alone: nothing typed into the field.
    EXPECT_EQ(WindowText(filter), "");
    ::SendMessageW(s_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_BT_SEARCH)), TRUE);
}

} // namespace
} // namespace trelvik

// Drives trelvik.exe from outside, by window messages only, as a user's clicks
// and a host client would: started with the path of trelvik.exe, it starts the
// dialog, checks the template in pixels and the texts, searches and sorts.
// Needs a display and trelvik-device.exe answering on loopback (three devices).
#include "frontend/dialog_template.h"
#include "discovery/device_record.h"
#include "netconfig/address_check.h"
#include "netconfig/modify_ip.h"
#include "platform/ipv4.h"
#include "platform/language.h"
#include "platform/winsock_win32.h"
#include "web/device_commands.h"
#include "web/web_page.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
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

std::wstring g_program;
// Generous limits for the dialog to appear and a search to end; the search
// itself waits 3 s.
constexpr std::chrono::seconds kAppearLimit{60};
constexpr std::chrono::seconds kSearchLimit{60};
constexpr std::chrono::seconds kCommandLimit{60};

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string WindowText(HWND window)
{
    // GetWindowText of another process's window reads no control's own text: ask.
    wchar_t text[512] = {};
    ::SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return Utf8FromWide(text);
}

// A device's reply keeps its line end in the field, as the core reads it.
std::string WithoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string ClassOf(HWND window)
{
    wchar_t name[128] = {};
    ::GetClassNameW(window, name, 128);
    return Utf8FromWide(name);
}

// Texts of a list view in another process: the LVITEMW and its buffer must live there.
class RemoteList {
public:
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
        if (m_memory)
            ::VirtualFreeEx(m_process, m_memory, 0, MEM_RELEASE);
        if (m_process)
            ::CloseHandle(m_process);
    }
    bool Ready() const { return m_memory != nullptr; }
    int Count() const { return static_cast<int>(::SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0)); }

    std::string Text(int row, int column)
    {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = reinterpret_cast<wchar_t*>(m_memory + sizeof(LVITEMW));
        item.cchTextMax = kChars;
        ::WriteProcessMemory(m_process, m_memory, &item, sizeof item, nullptr);
        ::SendMessageW(m_list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(m_memory));
        wchar_t text[kChars + 1] = {};
        ::ReadProcessMemory(m_process, m_memory + sizeof(LVITEMW), text, kChars * sizeof(wchar_t), nullptr);
        return Utf8FromWide(text);
    }

    // Where row `row` is drawn, in the list's client pixels.
    RECT ItemRect(int row)
    {
        RECT rect{LVIR_BOUNDS, 0, 0, 0};
        ::WriteProcessMemory(m_process, m_memory, &rect, sizeof rect, nullptr);
        ::SendMessageW(m_list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(m_memory));
        ::ReadProcessMemory(m_process, m_memory, &rect, sizeof rect, nullptr);
        return rect;
    }

    std::vector<std::string> Column(int column)
    {
        std::vector<std::string> texts;
        for (int row = 0; row < Count(); ++row)
            texts.push_back(Text(row, column));
        return texts;
    }

private:
    static constexpr int kChars = 256;
    static constexpr SIZE_T kSize = sizeof(LVITEMW) + (kChars + 1) * sizeof(wchar_t);
    HWND m_list;
    HANDLE m_process = nullptr;
    char* m_memory = nullptr;
};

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

INT_PTR CALLBACK IdleDialog(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// The base units template 102 gets on this system, from a copy of it made here
// out of trelvik.exe's own resources: MapDialogRect reads them only in the
// process that owns the dialog.
std::optional<DialogBaseUnits> TemplateBaseUnits()
{
    HMODULE resources =
        ::LoadLibraryExW(g_program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!resources)
        return std::nullopt;
    HWND copy = ::CreateDialogParamW(resources, MAKEINTRESOURCEW(IDD_TRELVIK_DIALOG), nullptr, IdleDialog, 0);
    std::optional<DialogBaseUnits> units;
    RECT unit{0, 0, 4, 8};
    if (copy && ::MapDialogRect(copy, &unit))
        units = DialogBaseUnits{unit.right, unit.bottom};
    if (copy)
        ::DestroyWindow(copy);
    ::FreeLibrary(resources);
    return units;
}

class DialogDriver : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        STARTUPINFOW startup{sizeof(startup)};
        std::wstring command = L"\"" + g_program + L"\"";
        ASSERT_TRUE(::CreateProcessW(g_program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &s_process));
        ::CloseHandle(s_process.hThread);
        ::WaitForInputIdle(s_process.hProcess, 30000);
        ASSERT_TRUE(WaitFor(
            [] {
                s_dialog = ::FindWindowW(L"#32770", L"Quarnis");
                return s_dialog != nullptr && ::IsWindowVisible(s_dialog);
            },
            kAppearLimit))
            << "no window titled Quarnis";
    }

    static void TearDownTestSuite()
    {
        // The window as it is now, list and all, for people to look at.
        if (const char* shot = std::getenv("TRELVIK_DIALOG_SHOT"); shot && *shot && s_dialog) {
            EXPECT_TRUE(SaveWindowBitmap(s_dialog, shot)) << shot;
        }
        if (s_dialog)
            ::PostMessageW(s_dialog, WM_CLOSE, 0, 0);
        if (s_process.hProcess) {
            EXPECT_EQ(::WaitForSingleObject(s_process.hProcess, 30000), WAIT_OBJECT_0) << "the dialog did not close";
            ::CloseHandle(s_process.hProcess);
        }
    }

    void SetUp() override { ASSERT_NE(s_dialog, nullptr); }

    static HWND Item(int id) { return ::GetDlgItem(s_dialog, id); }

    // Presses 搜索 and waits until the button is enabled again: the search is over.
    static void Search()
    {
        ::SendMessageW(Item(IDC_BT_SEARCH), BM_CLICK, 0, 0);
        ASSERT_TRUE(WaitFor([] { return ::IsWindowEnabled(Item(IDC_BT_SEARCH)) != FALSE; }, kSearchLimit));
    }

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

    static PROCESS_INFORMATION s_process;
    static HWND s_dialog;
};

PROCESS_INFORMATION DialogDriver::s_process{};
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

    // The version the simulated devices were started with (scripts/windows-check.sh).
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

} // namespace
} // namespace trelvik

int wmain(int argc, wchar_t** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog_driver [gtest options] PATH\\trelvik.exe\n");
        return 2;
    }
    trelvik::g_program = argv[1];
    // The address fields and the list of the template's copy.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_INTERNET_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    // The same choice the dialog makes, from the same environment.
    trelvik::UseChosenLanguage({}, "dialog_driver");
    return RUN_ALL_TESTS();
}

// Drives the device list of trelvik.exe from outside, by window messages only:
// rows shown while a search still waits, the count and loss lines, the filter,
// 自动刷新 greying a device that stopped answering, the column widths of the
// profile, labels that fit their texts, 搜索其他网段…. Started with the paths of trelvik.exe and
// trelvik-device.exe; starts its own simulated devices on loopback (so no other
// simulator may answer meanwhile) and its own dialog for each case.
#include "discovery/device_record.h"
#include "discovery/discovery_packet.h"
#include "discovery/search_transport.h"
#include "frontend/device_list_view.h"
#include "frontend/dialog_template.h"
#include "frontend/search_targets_flow.h"
#include "frontend/settings_notice.h"
#include "platform/app_profile.h"
#include "platform/ipv4.h"
#include "platform/language.h"
#include "platform/settings.h"
#include "platform/socket_handle.h"
#include "platform/winsock_win32.h"
#include "ui/win32/list_controls.h"
#include "ui/win32/search_targets_dialog_ids.h"

#include "tests/win32/driver_support.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace trelvik {
namespace {

using test::kAppearLimit;
using test::kSearchLimit;
using test::OwnedDialog;
using test::PickFromListMenu;
using test::RemoteList;
using test::WaitFor;
using test::WindowText;

using win::kIdAutoRefresh;
using win::kIdDeviceCount;
using win::kIdFilter;
using win::kIdSearchShortfall;

// Three automatic searches missed (each waits 3 s, 1 s apart), and some to spare.
constexpr std::chrono::seconds kGoneLimit{60};




// The darkest grey level drawn in a rectangle of the list's client area, as the
// screen shows it: black text is near 0, greyed text far lighter.
int DarkestLevel(HWND list, RECT area)
{
    // Inside the row's lines, within what the list shows.
    RECT client{};
    ::GetClientRect(list, &client);
    ::InflateRect(&area, -1, -1);
    ::IntersectRect(&area, &area, &client);
    ::MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&area), 2);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    // A row scrolled out of the client area leaves an empty rectangle here. The result is then -1,
    // which lies outside the grey levels 0 to 255.
    if (width <= 0 || height <= 0)
        return -1;
    HDC screen = ::GetDC(nullptr);
    // The pixels come from the screen's own device context, since the list belongs to another
    // process. Whatever covers the list is read in its place, so a caller first brings the dialog
    // to the front and has the list redrawn.
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, and at 32 bits a pixel its rows carry no
    // padding. The loop below can therefore walk width * height pixels in one run, 4 bytes each.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The bitmap owns the memory `bits` points to, so the pixels must be read before DeleteObject.
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    int darkest = -1;
    if (bitmap) {
        // The old bitmap is kept to be selected again at the end: a bitmap still selected into a
        // device context cannot be deleted.
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
        ::GdiFlush();
        darkest = 255;
        const auto* pixels = static_cast<const uint8_t*>(bits);
        for (int at = 0; at < width * height; ++at) {
            const uint8_t* pixel = pixels + 4 * at; // blue, green, red, unused
            // The mean of the three colours serves as the grey level: (0, 0, 0) gives 0 and (128,
            // 128, 128) gives 128. One dark pixel is enough to set the result, so the row's light
            // background does not matter.
            darkest = std::min(darkest, (pixel[0] + pixel[1] + pixel[2]) / 3);
        }
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
    }
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return darkest;
}

// A file's text put aside and given back when the case ends, whatever it wrote there.
class FileAside {
public:
    // The text is read at once, before the case can write. A file that cannot be opened leaves
    // `m_before` without a value, which is not the same as an empty file: the destructor removes
    // the one and writes the other back.
    explicit FileAside(std::string path) : m_path(std::move(path))
    {
        std::ifstream in(std::filesystem::path(WideFromUtf8(m_path)), std::ios::binary);
        if (in)
            m_before = std::string(std::istreambuf_iterator<char>(in), {});
    }
    ~FileAside()
    {
        // The error code keeps remove from throwing out of a destructor, for instance when the
        // case never made the file.
        std::error_code ignored;
        if (m_before)
            Write(*m_before);
        else
            std::filesystem::remove(WideFromUtf8(m_path), ignored);
    }
    // A copy would give the file back a second time, perhaps over what a later case has written.
    FileAside(const FileAside&) = delete;
    FileAside& operator=(const FileAside&) = delete;

    void Write(const std::string& text) const
    {
        std::filesystem::path path = WideFromUtf8(m_path);
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        // Binary mode keeps the "\r\n" of the callers as it is. The stream is a temporary, closed
        // at the end of the statement, so a program started next finds the whole text.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // No value means that the file could not be opened; an empty string means that it is there and
    // holds nothing.
    std::optional<std::string> Read() const
    {
        std::ifstream in(std::filesystem::path(WideFromUtf8(m_path)), std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_path;
    std::optional<std::string> m_before;
};

// A profile value as the profile stores binary ones: per byte 'A' plus its low,
// then 'A' plus its high four bits.
std::string ProfileLetters(const std::vector<int32_t>& numbers)
{
    std::string letters;
    for (int32_t number : numbers)
        for (int shift = 0; shift < 32; shift += 8) {
            // The lowest byte goes first, so each number gives eight letters. 30 is 0x1E: its low
            // half 14 gives 'O', its high half 1 gives 'B', and three zero bytes follow, in all
            // "OBAAAAAA".
            auto byte = static_cast<uint8_t>(static_cast<uint32_t>(number) >> shift);
            letters += static_cast<char>('A' + (byte & 0x0F));
            letters += static_cast<char>('A' + (byte >> 4));
        }
    return letters;
}

// Simulated devices: `count` from `first` (127.0.1.first, MAC 00:1A:2B:00:00:first).
class Devices : public test::Devices {
public:
    bool Start(int first, int count, const std::wstring& faults = {})
    {
        wchar_t mac[32] = {};
        // The MAC's last byte is written in hex and the address in decimal: device 10 is
        // 00:1A:2B:00:00:0A at 127.0.1.10.
        std::swprintf(mac, 32, L"00:1A:2B:00:00:%02X", first);
        std::wstring arguments = L"--count " + std::to_wstring(count) + L" --base-ip 127.0.1." +
                                 std::to_wstring(first) + L" --mac-base " + mac + L" " + faults;
        // The first number is part of the log's name, so two simulators running side by side, such
        // as devices 1 and 2, write separate logs.
        return test::Devices::Start(arguments, L"list-driver-devices-" + std::to_wstring(first) + L".log");
    }
};

// The same MAC as the simulator is started with, in capital hex digits, because the cases compare
// it with the list's text letter by letter.
std::string Mac(int device)
{
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:1A:2B:00:00:%02X", device);
    return mac;
}

// The fixture every case here shares. Its two files are put aside before a case's body runs and
// given back after TearDown has closed the dialog, so the program is not running with a case's
// settings when the old text returns. The members' order matters too: the process object is
// declared after the files and so is destroyed before them.
class ListDriver : public ::testing::Test {
protected:
    ListDriver() : m_settingsFile(SettingsPath()), m_profile(AppProfilePath("trelvik")) {}

    // This also runs after a failed ASSERT, so a case may stop anywhere without closing its dialog
    // itself.
    void TearDown() override { CloseDialog(); }

    // The settings file's [Trelvik] section, set before the dialog starts.
    void UseSettings(const std::string& lines) { m_settingsFile.Write("[Trelvik]\r\n" + lines); }

    // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the case as well.
    void StartDialog()
    {
        ASSERT_TRUE(m_dialogProcess.Start());
        // Set before the list is checked: if the list is not ready, TearDown still sees a dialog
        // to close.
        m_dialog = m_dialogProcess.Window();
        m_list = std::make_unique<RemoteList>(Item(IDC_LIST_DEVICE));
        ASSERT_TRUE(m_list->Ready());
    }

    void CloseDialog()
    {
        // A null `m_dialog` means that no dialog is open. That makes a second call harmless, as
        // when a case closes the dialog and TearDown follows, or when a case starts its program
        // without StartDialog.
        if (!m_dialog)
            return;
        // The list object refers to a control of the running dialog, so it goes before the process
        // does.
        m_list.reset();
        m_dialog = nullptr;
        EXPECT_TRUE(m_dialogProcess.Close());
    }

    HWND Item(int id) const { return ::GetDlgItem(m_dialog, id); }
    // The dialog disables its search button while a search runs; from another process this is the
    // sign the cases go by.
    bool Searching() const { return ::IsWindowEnabled(Item(IDC_BT_SEARCH)) == FALSE; }

    void Search() { ASSERT_TRUE(m_dialogProcess.Search()); }

    void SetFilter(const std::string& text)
    {
        ::SendMessageW(Item(kIdFilter), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WideFromUtf8(text).c_str()));
    }

    std::string CountLine() const { return WindowText(Item(kIdDeviceCount)); }

    // The expected line is built by the front end's own function, so the cases check the numbers
    // and flags and do not repeat the wording.
    static std::string CountLineOf(std::size_t listed, std::size_t shown, bool filtered, std::size_t gone)
    {
        DeviceCounts counts;
        counts.listed = listed;
        counts.shown = shown;
        counts.filtered = filtered;
        counts.gone = gone;
        return DeviceCountLine(counts);
    }

    FileAside m_settingsFile;
    FileAside m_profile;
    test::Dialog m_dialogProcess;
    HWND m_dialog = nullptr;
    std::unique_ptr<RemoteList> m_list;
};

TEST_F(ListDriver, RowsShowWhileTheSearchWaitsAndTheCountLineFollows)
{
    // Replies spread over up to 2 s of the search's 3 s.
    Devices devices;
    ASSERT_TRUE(devices.Start(1, 3, L"--random-delay-ms 2000"));
    ASSERT_NO_FATAL_FAILURE(StartDialog());
    EXPECT_EQ(CountLine(), CountLineOf(0, 0, false, 0));

    ::PostMessageW(Item(IDC_BT_SEARCH), BM_CLICK, 0, 0);
    // The click was posted, not sent, so this thread is free to watch. The disabled button has to
    // be seen first, or the next wait would take the button not yet disabled for the end of the
    // search.
    ASSERT_TRUE(WaitFor([this] { return Searching(); }, kSearchLimit));
    int rowsWhileSearching = 0;
    std::string lineWhileSearching;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (Searching()) {
                int rows = m_list->Count();
                // Only the first sight of rows is kept. The count and the line are two separate
                // reads, so more rows may come between them.
                if (rows > 0 && rowsWhileSearching == 0) {
                    rowsWhileSearching = rows;
                    lineWhileSearching = CountLine();
                }
            }
            return !Searching();
        },
        kSearchLimit));
    EXPECT_GT(rowsWhileSearching, 0) << "no row was shown before the search ended";
    if (rowsWhileSearching > 0) {
        // The line counts the rows as they come, at least as many as were seen.
        std::set<std::string> lines;
        // With 1 row seen, the lines for 1, 2 and 3 rows are all accepted; with 3 seen, only the
        // last.
        for (std::size_t rows = static_cast<std::size_t>(rowsWhileSearching); rows <= 3; ++rows)
            lines.insert(CountLineOf(rows, rows, false, 0));
        EXPECT_TRUE(lines.count(lineWhileSearching)) << lineWhileSearching;
    }

    ASSERT_EQ(m_list->Count(), 3);
    std::vector<std::string> macs = m_list->Column(kColMac);
    // Compared as a set, because the random delays let the replies come in any order. The numbers,
    // in contrast, must run 1, 2, 3 from the top.
    EXPECT_EQ(std::set<std::string>(macs.begin(), macs.end()), (std::set<std::string>{Mac(1), Mac(2), Mac(3)}));
    EXPECT_EQ(m_list->Column(kColIndex), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(CountLine(), CountLineOf(3, 3, false, 0));
    EXPECT_FALSE(::IsWindowVisible(Item(kIdSearchShortfall))) << WindowText(Item(kIdSearchShortfall));
}

TEST_F(ListDriver, TheLossLineTellsTheDevicesTheRowBoundKeptOut)
{
    // Two rows for three devices, so exactly one device is kept out. Which one depends on the
    // order of the replies, so only the numbers are checked.
    UseSettings("MaxDevices=2\r\n");
    Devices devices;
    ASSERT_TRUE(devices.Start(1, 3));
    ASSERT_NO_FATAL_FAILURE(StartDialog());
    ASSERT_NO_FATAL_FAILURE(Search());
    EXPECT_EQ(m_list->Count(), 2);
    EXPECT_EQ(CountLine(), CountLineOf(2, 2, false, 0));
    EXPECT_TRUE(::IsWindowVisible(Item(kIdSearchShortfall)));
    EXPECT_EQ(WindowText(Item(kIdSearchShortfall)), SearchShortfallLine(DiscoveryLoss{}, 1, 2));
}

// 搜索其他网段…: a refused list keeps the window open and says why; an accepted one is
// kept in the settings file beside its other values, and 搜索 asks that address by unicast.
TEST_F(ListDriver, SearchTargetsAreCheckedKeptAndAsked)
{
    // A value that has nothing to do with the targets, there to show that saving them does not
    // rewrite the rest of the section.
    UseSettings("DeviceUser=operator\r\n");
    ASSERT_NO_FATAL_FAILURE(StartDialog());
    ASSERT_TRUE(PickFromListMenu(m_dialog, 3)) << "no menu";
    HWND targets = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (targets = OwnedDialog(m_dialog)) != nullptr; }, kAppearLimit));
    EXPECT_EQ(WindowText(targets), Tr("搜索其他网段"));
    HWND edit = ::GetDlgItem(targets, IDC_TARGETS_EDIT);
    HWND fault = ::GetDlgItem(targets, IDC_TARGETS_FAULT);
    HWND ok = ::GetDlgItem(targets, IDOK);

    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"10.62.0.0/15"));
    // A list that is not accepted has no count to show, even before OK is pressed.
    EXPECT_EQ(WindowText(::GetDlgItem(targets, IDC_TARGETS_COUNT)), "");
    ::PostMessageW(ok, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(fault) != FALSE; }, kAppearLimit));
    EXPECT_NE(WindowText(fault).find("10.62.0.0/15"), std::string::npos) << WindowText(fault);
    EXPECT_TRUE(::IsWindow(targets)) << "a refused list stays to be put right";
    // Checked after the fault line is visible, when OK has been handled: the refusal must not have
    // reached the file.
    EXPECT_EQ(m_settingsFile.Read().value_or("").find("SearchTargets"), std::string::npos);

    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"127.0.77.9"));
    EXPECT_EQ(WindowText(::GetDlgItem(targets, IDC_TARGETS_COUNT)), SearchTargetsCountLine("127.0.77.9"));
    // Typing alone takes the fault away; OK has not been pressed again yet.
    EXPECT_FALSE(::IsWindowVisible(fault));
    ::PostMessageW(ok, BM_CLICK, 0, 0);
    // The closed window is the sign that the list was accepted, so the file is read only after it.
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(targets); }, kAppearLimit));
    const std::string file = m_settingsFile.Read().value_or("");
    EXPECT_NE(file.find("SearchTargets=127.0.77.9"), std::string::npos) << file;
    EXPECT_NE(file.find("DeviceUser=operator"), std::string::npos) << "the file's other values stay: " << file;
    DeviceCounts counts;
    // The devices' counts stay zero, as nothing has been searched yet; only the flag for the
    // targets sets this line apart from that of a fresh dialog.
    counts.hasSearchTargets = true;
    EXPECT_EQ(CountLine(), DeviceCountLine(counts));

    // Bound to the target address itself: neither the broadcast nor the multicast copy comes here.
    SocketHandle target = OpenUdpSocket({ParseDottedIp("127.0.77.9"), kDiscoveryPort}, false, true);
    ASSERT_TRUE(target.IsValid());
    // The socket has to be open before the search, since a datagram to a port without a socket is
    // lost. The request then waits in the socket's buffer until it is read below.
    ASSERT_NO_FATAL_FAILURE(Search());
    std::array<uint8_t, 512> buffer{};
    std::size_t length = 0;
    Ipv4Endpoint from;
    ASSERT_TRUE(WaitFor([&] { return ReceiveDatagram(target, buffer, length, &from) == ReceiveStatus::kDatagram; },
                        kSearchLimit))
        << "the search sent nothing to its target";
    EXPECT_EQ(length, kRequestSize);
    EXPECT_EQ(buffer[kOffKind], kKindSearchRequest);
}

TEST_F(ListDriver, TheFilterNarrowsTheListAndKeepsTheRowsNumbers)
{
    Devices devices;
    ASSERT_TRUE(devices.Start(1, 3));
    ASSERT_NO_FATAL_FAILURE(StartDialog());
    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_EQ(m_list->Count(), 3);
    // The numbers are taken from the first search and not assumed: device 1 need not be row 1.
    std::map<std::string, std::string> numberOf; // by MAC, unfiltered
    for (int row = 0; row < 3; ++row)
        numberOf[m_list->Text(row, kColMac)] = m_list->Text(row, kColIndex);

    struct Case {
        const char* filter;
        std::set<std::string> macs; // of the rows shown
    };
    const Case cases[] = {
        {"00:00:02", {Mac(2)}},                      // part of a MAC
        {"00:1a:2b:00:00:03", {Mac(3)}},             // letters of any case
        {"127.0.1.", {Mac(1), Mac(2), Mac(3)}},      // every row holds it
        {"no device holds this", {}},                // none
        {"", {Mac(1), Mac(2), Mac(3)}},              // no filter
    };
    // The filters follow one another in one dialog without a new search. The empty one comes after
    // one that hides every row, so the rows must return from an empty list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        SetFilter(c.filter);
        std::vector<std::string> macs = m_list->Column(kColMac);
        EXPECT_EQ(std::set<std::string>(macs.begin(), macs.end()), c.macs);
        // A row keeps the number it has unfiltered.
        for (int row = 0; row < m_list->Count(); ++row) {
            // A MAC that was not in the unfiltered list would find an empty string here and fail,
            // as no number equals it.
            EXPECT_EQ(m_list->Text(row, kColIndex), numberOf[m_list->Text(row, kColMac)]);
        }
        const bool filtered = *c.filter != '\0';
        // The number listed stays 3 under every filter: "00:00:02" gives 3 listed and 1 shown.
        // "127.0.1." shows all 3, yet its line is still that of a filtered list.
        EXPECT_EQ(CountLine(), CountLineOf(3, c.macs.size(), filtered, 0));
    }

    // Rows a search lists under a filter are shown only when they hold it.
    SetFilter("00:00:01");
    // This search runs with the filter on. All three devices are listed and one is shown; clearing
    // the filter below brings out the other two without another search.
    ASSERT_NO_FATAL_FAILURE(Search());
    EXPECT_EQ(m_list->Column(kColMac), (std::vector<std::string>{Mac(1)}));
    EXPECT_EQ(CountLine(), CountLineOf(3, 1, true, 0));
    SetFilter("");
    EXPECT_EQ(m_list->Count(), 3);
}

TEST_F(ListDriver, AutoRefreshGreysADeviceThatStoppedAndMergesByMac)
{
    UseSettings("AutoRefreshSeconds=1\r\n");
    // Two simulators with one device each, so that one device can fall silent while the other goes
    // on answering.
    Devices first;
    Devices second;
    ASSERT_TRUE(first.Start(1, 1));
    ASSERT_TRUE(second.Start(2, 1));
    ASSERT_NO_FATAL_FAILURE(StartDialog());
    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_EQ(m_list->Count(), 2);

    ::SendMessageW(Item(kIdAutoRefresh), BM_CLICK, 0, 0);
    ASSERT_EQ(::SendMessageW(Item(kIdAutoRefresh), BM_GETCHECK, 0, 0), BST_CHECKED);
    // The automatic searches update the rows in place: never a second row of a device.
    ASSERT_TRUE(WaitFor([this] { return Searching(); }, kSearchLimit)) << "no automatic search";
    second.Stop();
    // A device that stopped still counts as listed and shown; only the number gone rises to 1.
    ASSERT_TRUE(WaitFor([this] { return CountLine() == CountLineOf(2, 2, false, 1); }, kGoneLimit)) << CountLine();
    EXPECT_EQ(m_list->Count(), 2);
    std::vector<std::string> macs = m_list->Column(kColMac);
    // Fatal, because the line that finds the stopped device takes the other row for device 1.
    ASSERT_EQ(std::set<std::string>(macs.begin(), macs.end()), (std::set<std::string>{Mac(1), Mac(2)}));

    // The stopped device's row is drawn grey, the other's in black.
    const int gone = macs[0] == Mac(2) ? 0 : 1;
    ::SetForegroundWindow(m_dialog);
    ::RedrawWindow(Item(IDC_LIST_DEVICE), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const int goneLevel = DarkestLevel(Item(IDC_LIST_DEVICE), m_list->ItemRect(gone));
    const int answeringLevel = DarkestLevel(Item(IDC_LIST_DEVICE), m_list->ItemRect(1 - gone));
    // The two limits leave a gap between 80 and 120, so the rows must differ clearly and not by a
    // shade.
    EXPECT_LT(answeringLevel, 80);
    EXPECT_GT(goneLevel, 120);

    // Back on: its row turns normal again, and still no row is added.
    ASSERT_TRUE(second.Start(2, 1));
    // Started with the same first number, the device has its old MAC and address, and its replies
    // have to find the row that is there already.
    EXPECT_TRUE(WaitFor([this] { return CountLine() == CountLineOf(2, 2, false, 0); }, kGoneLimit)) << CountLine();
    EXPECT_EQ(m_list->Count(), 2);

    // Off: the rows stay as they are, and no more searches start.
    ::SendMessageW(Item(kIdAutoRefresh), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([this] { return !Searching(); }, kSearchLimit));
    // With AutoRefreshSeconds=1, a further search would start after about 1 s and wait 3 s for
    // replies. It would still be running at 2.5 s, when the button is looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(Searching());
    EXPECT_EQ(m_list->Count(), 2);
}

TEST_F(ListDriver, ColumnWidthsComeFromTheProfileAndAreNeverWritten)
{
    const std::vector<int> stored{30, 90, 80, 100, 60, 60, 120, 50, 70};
    std::vector<int> template_widths;
    for (const DeviceColumnSpec& column : kDeviceColumns)
        template_widths.push_back(column.width);
    // The stored value must carry one width for each column of the list; a column added to
    // kDeviceColumns needs one here too, or the first case would no longer be a valid profile.
    ASSERT_EQ(stored.size(), template_widths.size());
    // The profile's value is the number of columns followed by the widths: 9, 30, 90, 80 and so
    // on.
    std::vector<int32_t> value{static_cast<int32_t>(stored.size())};
    value.insert(value.end(), stored.begin(), stored.end());
    // Says 9 columns but carries two widths.
    std::vector<int32_t> shortValue{static_cast<int32_t>(stored.size()), 30, 90};
    // Complete in itself, with 3 and three widths, but not made for this list.
    std::vector<int32_t> otherCount{3, 30, 90, 80};

    struct Case {
        const char* what;
        std::string letters;
        std::vector<int> widths;
    };
    // A value with any fault is dropped whole, and the template's widths stand for every column.
    // In the last case the count 9, "JA" in letters, becomes "AZ"; 'P' is the highest letter a
    // half byte can give.
    const Case cases[] = {
        {"stored widths", ProfileLetters(value), stored},
        {"fewer widths than columns", ProfileLetters(shortValue), template_widths},
        {"another column count", ProfileLetters(otherCount), template_widths},
        {"a letter past P", "AZ" + ProfileLetters(value).substr(2), template_widths},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string profile = "[ListCtrls]\r\n1000=" + c.letters + "\r\n";
        m_profile.Write(profile);
        // The stored widths twice: a width the user dragged is not kept for the next start.
        const int starts = c.widths == stored ? 2 : 1;
        for (int start = 0; start < starts; ++start) {
            ASSERT_NO_FATAL_FAILURE(StartDialog());
            EXPECT_EQ(m_list->Widths(), c.widths);
            ::SendMessageW(Item(IDC_LIST_DEVICE), LVM_SETCOLUMNWIDTH, kColModel, 222);
            // Shows that the width did change, so that the unchanged profile below proves
            // something.
            EXPECT_EQ(m_list->Widths()[kColModel], 222);
            CloseDialog();
            // Compared after the dialog has ended, so a write on closing would be seen as well.
            // The whole text must be the same, not just the widths.
            EXPECT_EQ(m_profile.Read(), profile);
        }
    }
}

TEST_F(ListDriver, LabelsFitTheirTextsAndKeepTheirPlaces)
{
    ASSERT_NO_FATAL_FAILURE(StartDialog());
    // The dialog's font, from a copy of template 102: a font handle of the dialog's
    // process means nothing in this one.
    test::TemplateCopy templateCopy;
    ASSERT_NE(templateCopy.Resources(), nullptr);
    HWND copy = templateCopy.Window();
    ASSERT_NE(copy, nullptr);
    HDC dc = ::GetDC(copy);
    // The text is measured with the font selected here; the device context's default font would
    // give other widths.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(copy, WM_GETFONT, 0, 0)));
    for (const RuntimeText& text : kRuntimeTexts) {
        HWND label = Item(text.id);
        HWND model = ::GetDlgItem(copy, text.id);
        wchar_t kind[32] = {};
        ::GetClassNameW(label, kind, 32);
        // Only static labels are held to these rules; kRuntimeTexts names other kinds of controls
        // as well, which are passed over.
        if (std::wstring(kind) != L"Static")
            continue;
        SCOPED_TRACE(text.text);
        std::wstring shown = WideFromUtf8(Tr(text.text));
        SIZE size{};
        ::GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
        RECT box{};
        RECT place{};
        ::GetWindowRect(label, &box);
        ::GetWindowRect(model, &place);
        ::MapWindowPoints(nullptr, m_dialog, reinterpret_cast<POINT*>(&box), 2);
        ::MapWindowPoints(nullptr, copy, reinterpret_cast<POINT*>(&place), 2);
        // Both rectangles are now relative to their own dialog's client area, so they compare
        // directly wherever the two windows stand on the screen.
        EXPECT_GE(box.right - box.left, size.cx) << "the text wraps";
        EXPECT_EQ(box.left, place.left);
        EXPECT_EQ(box.top, place.top);
        EXPECT_EQ(box.bottom - box.top, place.bottom - place.top);
        // Only a text that needs it makes a label wider than the template's, and then
        // into free space only.
        if (size.cx <= place.right - place.left) {
            EXPECT_EQ(box.right, place.right);
        } else {
            for (const ControlTemplate& other : kDialog102Controls) {
                HWND next = Item(other.id);
                // IDC_STATIC may belong to several controls, and GetDlgItem would find only the
                // first. A hidden control can be covered without harm.
                if (other.id == text.id || other.id == IDC_STATIC || !::IsWindowVisible(next))
                    continue;
                RECT r{};
                RECT overlap{};
                ::GetWindowRect(next, &r);
                ::MapWindowPoints(nullptr, m_dialog, reinterpret_cast<POINT*>(&r), 2);
                // Rectangles that merely touch do not intersect, so a label may reach right up to
                // its neighbour.
                EXPECT_FALSE(::IntersectRect(&overlap, &box, &r)) << "it covers control " << other.id;
            }
        }
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(copy, dc);
}

// A message box the dialog `dialog` owns, titled `caption`; null when none came.
HWND OwnedMessageBox(HWND dialog, const std::wstring& caption, std::chrono::seconds limit)
{
    HWND box = nullptr;
    WaitFor(
        [&] {
            // Each walk starts anew at the first top-level window of the dialog class and goes on
            // from the last match. The owner decides, so a box of the same title from another
            // program is not taken. A walk without a match ends with `box` null, which is what the
            // caller gets when time runs out.
            for (box = ::FindWindowExW(nullptr, nullptr, L"#32770", caption.c_str()); box;
                 box = ::FindWindowExW(nullptr, box, L"#32770", caption.c_str()))
                if (::GetWindow(box, GW_OWNER) == dialog)
                    return true;
            return false;
        },
        limit);
    return box;
}

// trelvik.exe under another name, beside it so that it finds the same catalogue.
class RenamedProgram {
public:
    explicit RenamedProgram(const std::wstring& name)
        : m_path(std::filesystem::path(test::DialogProgram()).parent_path() / (name + L".exe"))
    {
        // Overwrites a copy that an interrupted run may have left behind.
        std::filesystem::copy_file(test::DialogProgram(), m_path, std::filesystem::copy_options::overwrite_existing);
    }
    ~RenamedProgram()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    RenamedProgram(const RenamedProgram&) = delete;
    RenamedProgram& operator=(const RenamedProgram&) = delete;
    std::wstring Path() const { return m_path.wstring(); }

private:
    std::filesystem::path m_path;
};

TEST_F(ListDriver, AnUnreadableSettingsFileIsSaidOnceAtStartUnderTheProgramsName)
{
    // A folder where the file should be: there, but no file to read.
    const std::filesystem::path settings = WideFromUtf8(SettingsPath());
    std::error_code ignored;
    // No folder can be made while a file has the name. The fixture has read the file's text by
    // now, so it is not lost.
    std::filesystem::remove(settings, ignored);
    ASSERT_TRUE(std::filesystem::create_directories(settings)) << SettingsPath();
    RenamedProgram renamed(L"camera-setup");
    // Declared after the renamed copy and so destroyed before it: Windows does not delete a
    // program file that is still running. The fixture's own dialog is not used, and TearDown finds
    // nothing to close.
    test::Program dialogProcess;
    ASSERT_TRUE(dialogProcess.Start(renamed.Path(), {}));
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = test::DialogOfProcess(dialogProcess.Handle())) != nullptr; },
                        kAppearLimit));

    HWND box = OwnedMessageBox(dialog, L"camera-setup", kAppearLimit);
    ASSERT_NE(box, nullptr) << "no message box titled by the program's name";
    const std::string text = WindowText(::GetDlgItem(box, 0xFFFF));
    const std::string notice = UnreadableSettingsMessage("");
    // Searching backwards from position 0 can match only at the very start, so the text must begin
    // with the notice. The path is looked for separately, anywhere in it.
    EXPECT_EQ(text.rfind(notice, 0), 0u) << text;
    EXPECT_NE(text.find(SettingsPath()), std::string::npos) << text;
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([box] { return !::IsWindow(box); }, kAppearLimit));

    // Once: a search and its outcome bring no second box.
    ::PostMessageW(::GetDlgItem(dialog, IDC_BT_SEARCH), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(dialog, IDC_BT_SEARCH)) != FALSE; },
                        kSearchLimit));
    EXPECT_EQ(OwnedMessageBox(dialog, L"camera-setup", std::chrono::seconds(1)), nullptr);
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(dialogProcess.Handle(), 30000), WAIT_OBJECT_0) << "the dialog did not close";
    // The folder has to go before the fixture gives the old settings back, since no file can be
    // opened for writing under a folder's name.
    std::filesystem::remove(settings, ignored);
}

TEST_F(ListDriver, TheRowClickAndTheDhcpBoxWriteTheirTraceLines)
{
    Devices devices;
    ASSERT_TRUE(devices.Start(1, 1));
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    const std::wstring log = std::wstring(folder) + L"list-driver-trace.log";
    ::SetEnvironmentVariableW(L"TRELVIK_DEBUG", L"1");
    test::Program dialogProcess;
    // The child takes over the environment as it is at its start, so the variable is set just
    // around this call. The result is checked only after the variable is cleared; a failed start
    // would otherwise leave it set for the later cases.
    const bool started = dialogProcess.Start(test::DialogProgram(), {}, log);
    ::SetEnvironmentVariableW(L"TRELVIK_DEBUG", nullptr);
    ASSERT_TRUE(started);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = test::DialogOfProcess(dialogProcess.Handle())) != nullptr; },
                        kAppearLimit));
    auto item = [&dialog](int id) { return ::GetDlgItem(dialog, id); };

    // The box's first state is not assumed. Two clicks give both values, whichever comes first,
    // and leave the box as it was.
    const bool ticked = ::SendMessageW(item(IDC_CK_DHCP), BM_GETCHECK, 0, 0) == BST_CHECKED;
    ::SendMessageW(item(IDC_CK_DHCP), BM_CLICK, 0, 0);
    ::SendMessageW(item(IDC_CK_DHCP), BM_CLICK, 0, 0);

    ::PostMessageW(item(IDC_BT_SEARCH), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowEnabled(item(IDC_BT_SEARCH)) == FALSE; }, kSearchLimit));
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowEnabled(item(IDC_BT_SEARCH)) != FALSE; }, kSearchLimit));
    RemoteList list(item(IDC_LIST_DEVICE));
    ASSERT_TRUE(list.Ready());
    ASSERT_EQ(list.Count(), 1);
    const std::string crc = list.Text(0, kColMacCrc);
    RECT rect = list.ItemRect(0);
    // The list expects the point in its own client coordinates: 10 pixels in from the row's left
    // edge and halfway down its height.
    const LPARAM at = MAKELPARAM(rect.left + 10, (rect.top + rect.bottom) / 2);
    ::PostMessageW(item(IDC_LIST_DEVICE), WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(item(IDC_LIST_DEVICE), WM_LBUTTONUP, 0, at);
    // The address in the field shows that the click has been handled, so the dialog is not closed
    // before the row's trace line is due.
    ASSERT_TRUE(WaitFor([&] { return WindowText(item(IDC_IP_ORIG)) == "127.0.1.1"; }, kAppearLimit));
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    ASSERT_EQ(::WaitForSingleObject(dialogProcess.Handle(), 30000), WAIT_OBJECT_0) << "the dialog did not close";

    std::string trace;
    {
        // Read only after the program has ended, when nothing more can be written. Text mode turns
        // "\r\n" into "\n", which the expected lines end with.
        std::ifstream in{std::filesystem::path(log)};
        std::stringstream text;
        text << in.rdbuf();
        trace = text.str();
    }
    // A box ticked at the start is cleared by the first click, giving 0 and then 1; an empty one
    // gives 1 and then 0.
    const int first = ticked ? 0 : 1;
    // Each line is looked for anywhere in the trace; their order is not checked. The mask brings
    // the checksum to its unsigned byte, so 200 and -56 in the column would both be sought as 200.
    for (const std::string& line :
         {"m_bUseDHCP = " + std::to_string(first) + " \n", "m_bUseDHCP = " + std::to_string(1 - first) + " \n",
          "crc8_chk_value return: m_dwMacCrcValue = " + std::to_string(std::stoi(crc) & 0xFF) + "\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "in:\n" << trace;
    std::filesystem::remove(std::filesystem::path(log));
}

TEST_F(ListDriver, ARowWhoseReplyCameFromAnotherAddressTellsItInItsTip)
{
    // The device answers from the address the system picks, not from its own.
    Devices devices;
    ASSERT_TRUE(devices.Start(1, 1, L"--reply-from-default"));
    ASSERT_NO_FATAL_FAILURE(StartDialog());
    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_EQ(m_list->Count(), 1);
    const std::string note = ReplyFromNote(m_list->Text(0, kColIp), ParseDottedIp("127.0.0.1"));
    // An empty note would equal the text of no tip at all, and the wait below would pass with
    // nothing shown.
    ASSERT_FALSE(note.empty());

    HWND view = Item(IDC_LIST_DEVICE);
    const DWORD dialogProcess = ::GetProcessId(m_dialogProcess.Process());
    // The text of the dialog's tip on show, empty when none shows.
    auto shownTip = [dialogProcess] {
        // Tooltip windows are top-level, and other programs have theirs too, so only a visible one
        // of the dialog's process with some text counts.
        for (HWND tip = ::FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip;
             tip = ::FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(tip, &owner);
            if (owner == dialogProcess && ::IsWindowVisible(tip))
                if (std::string text = WindowText(tip); !text.empty())
                    return text;
        }
        return std::string();
    };
    // Over the row, then below the rows, in the list still.
    const RECT rect = m_list->ItemRect(0);
    // The real cursor is moved, because a tip answers to the mouse resting over the list. `y` is
    // in the list's client coordinates and SetCursorPos wants those of the screen.
    auto pointAt = [&](int y) {
        POINT over{rect.left + 20, y};
        ::ClientToScreen(view, &over);
        ::SetCursorPos(over.x, over.y);
    };
    ::SetForegroundWindow(m_dialog);
    // The dialog was brought to the front first, since a tooltip by default shows only while its
    // window is active.
    pointAt((rect.top + rect.bottom) / 2);
    EXPECT_TRUE(WaitFor([&] { return shownTip() == note; }, std::chrono::seconds(20))) << "shown: " << shownTip();
    // No row there: the note goes and does not come back.
    pointAt(rect.bottom + 3 * (rect.bottom - rect.top));
    EXPECT_TRUE(WaitFor([&] { return shownTip().empty(); }, std::chrono::seconds(20))) << "shown: " << shownTip();
    // Time enough for a tip that would come up again after the usual delay over the empty part of
    // the list.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(shownTip(), "");
    ::SetCursorPos(0, 0);
}

} // namespace
} // namespace trelvik

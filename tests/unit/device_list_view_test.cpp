// What the device list shows besides its rows, and which controls rest while a
// command runs: the same for every front end.
#include "frontend/command_rest.h"
#include "frontend/device_list_view.h"
#include "frontend/dialog_template.h"
#include "platform/ipv4.h"
#include "platform/language.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace trelvik {
namespace {

TEST(DeviceFilterTest, KeepsRowsWithTheTextInAnyColumnCaseAside)
{
    const std::vector<std::string> row{"3", "IPCAMERA", "TRV-Gate", "127.0.31.3", "80", "8554",
                                       "00:00:00:00:00:03", "1", "77"};
    struct Case {
        const char* filter;
        bool keeps;
    };
    const Case cases[] = {
        {"", true},
        {"ipcam", true},             // type, any case
        {"trv-GATE", true},          // model
        {"00:00:03", true},          // MAC
        {"8554", true},              // RTSP port
        {"127.0.31.", true},         // address
        {"3", true},                 // the row number is a column too
        {"gate ", false},            // a blank is part of the text
        {"nothing like it", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterKeepsRow(row, c.filter), c.keeps) << c.filter;
}

TEST(DeviceFilterTest, FoldsTheLettersOfTheScriptsDeviceTextsUse)
{
    struct Case {
        const char* text;
        const char* part;
        bool holds;
    };
    const Case cases[] = {
        {"Ünïcode Caméra", "ÜNÏCODE CAMÉRA", true}, // Latin-1
        {"Łódź gate", "ŁÓDŹ", true},                // Latin Extended-A
        {"ΚΑΜΕΡΑ", "κάμερα", false},                // accents differ
        {"ΚΑΜΕΡΑ", "καμερα", true},                 // Greek
        {"Камера Ёлка", "КАМЕРА ёЛКА", true},       // Cyrillic, Ё included
        {"ＩＰＣＡＭ", "ｉｐｃａｍ", true},          // full-width
        {"大门摄像机", "摄像", true},               // Chinese as it is
        {"大门摄像机", "摄象", false},
        {"a×b", "A÷B", false},                      // signs are no letters
        {"\xff\xfe broken", "BROKEN", true},        // a byte that starts nothing stays
        {"short", "longer than the text", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContainsIgnoringCase(c.text, c.part), c.holds) << c.text << " / " << c.part;
}

class DeviceListTextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(UseLanguage(Language::kChinese)); }
};

TEST_F(DeviceListTextTest, CountLineNamesTheNumbersThatApply)
{
    struct Case {
        DeviceCounts counts;
        const char* line;
    };
    const Case cases[] = {
        {{.listed = 0}, "列出 0 个设备"},
        {{.listed = 5, .shown = 5}, "列出 5 个设备"},
        {{.listed = 5, .shown = 3, .filtered = true}, "显示 3 / 5 个设备"},
        {{.listed = 5, .shown = 5, .gone = 2}, "列出 5 个设备，2 个无应答"},
        {{.listed = 5, .shown = 5, .hasSearchTargets = true}, "列出 5 个设备，0 个经搜索目标"},
        {{.listed = 5, .shown = 1, .filtered = true, .gone = 1, .hasSearchTargets = true, .viaTargets = 4},
         "显示 1 / 5 个设备，1 个无应答，4 个经搜索目标"},
        // Without search targets the rows through them are not counted aloud.
        {{.listed = 5, .shown = 5, .viaTargets = 4}, "列出 5 个设备"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceCountLine(c.counts), c.line);
}

TEST_F(DeviceListTextTest, ShortfallLineSaysWhoDroppedWhatAndWhatTheBoundKeptOut)
{
    struct Case {
        DiscoveryLoss loss;
        uint64_t notListed;
        const char* line;
    };
    const Case cases[] = {
        {{}, 0, ""},
        {{.kernel = 3}, 0, "丢失 3 个回复（接收缓冲区已满，系统丢弃 3 个；请提高 net.core.rmem_max）"},
        {{.queue = 2}, 0, "丢失 2 个回复（回复队列已满，程序丢弃 2 个）"},
        {{.kernel = 1, .queue = 4}, 0,
         "丢失 5 个回复（接收缓冲区已满，系统丢弃 1 个；请提高 net.core.rmem_max）（回复队列已满，程序丢弃 4 个）"},
        {{}, 7, "另有 7 个设备未列出（最多 100 行，设置 MaxDevices）"},
        {{.queue = 1}, 2, "丢失 1 个回复（回复队列已满，程序丢弃 1 个）；另有 2 个设备未列出（最多 100 行，设置 MaxDevices）"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchShortfallLine(c.loss, c.notListed, 100), c.line);
}

TEST_F(DeviceListTextTest, NotesARowWhoseReplyCameFromAnotherAddress)
{
    struct Case {
        const char* address;
        const char* from; // empty: not known
        const char* note;
    };
    const Case cases[] = {
        {"127.0.31.1", "127.0.31.1", ""},
        {"127.0.31.1", "", ""},
        {"10.0.0.5", "127.0.31.1", "此设备报告的地址 10.0.0.5 与其应答的来源地址 127.0.31.1 不同"},
        {"not an address %1", "127.0.31.1", "此设备报告的地址 not an address %1 与其应答的来源地址 127.0.31.1 不同"},
        {"010.0.0.5", "10.0.0.5", "此设备报告的地址 010.0.0.5 与其应答的来源地址 10.0.0.5 不同"},
    };
    for (const Case& c : cases) {
        uint32_t from = *c.from ? ParseDottedIp(c.from) : 0;
        EXPECT_EQ(ReplyFromNote(c.address, from), c.note) << c.address;
    }
}

TEST(ExportFormatTest, TheExtensionDecidesElseTheTypeChosen)
{
    struct Case {
        const char* path;
        ExportFormat chosen;
        ExportFormat format;
    };
    const Case cases[] = {
        {"/tmp/site.json", ExportFormat::kCsv, ExportFormat::kJson},
        {"/tmp/site.JSON", ExportFormat::kCsv, ExportFormat::kJson},
        {"/tmp/site.csv", ExportFormat::kJson, ExportFormat::kCsv},
        {"/tmp/site.Csv", ExportFormat::kJson, ExportFormat::kCsv},
        {"/tmp/site", ExportFormat::kJson, ExportFormat::kJson},
        {"/tmp/site.txt", ExportFormat::kCsv, ExportFormat::kCsv},
        {"/tmp/json", ExportFormat::kCsv, ExportFormat::kCsv},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportFormatOf(c.path, c.chosen), c.format) << c.path;
}

// 导出列表… writes the type the file's name asks for, and a failure names the file
// and leaves nothing half written.
TEST(DeviceListViewTest, ExportWritesTheTypeAskedForOrSaysWhyNot)
{
    ASSERT_TRUE(UseLanguage(Language::kChinese));
    DeviceRecord row;
    row.texts[kColIp] = "127.0.9.1";
    row.texts[kColMac] = "00:00:00:00:09:01";
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "trelvik-export-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path json = folder / "site.json";
    EXPECT_EQ(ExportDeviceList(json, json.string(), ExportFormat::kCsv, {row}), "");
    std::string text;
    {
        std::ifstream in(json); // closed before the folder goes: Windows keeps an open file
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(text.front(), '[') << text;
    EXPECT_NE(text.find("127.0.9.1"), std::string::npos) << text;

    const std::filesystem::path nowhere = folder / "missing" / "site.csv";
    std::string failed = ExportDeviceList(nowhere, "shown/site.csv", ExportFormat::kCsv, {row});
    EXPECT_NE(failed.find("shown/site.csv"), std::string::npos) << failed;
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    std::filesystem::remove_all(folder);
}

TEST(CommandRestTest, DeviceCommandsRestEachOtherAndAnUpgradeRestsAllButLabels)
{
    struct Case {
        RunningCommand command;
        int control;
        bool rests;
    };
    const Case cases[] = {
        {RunningCommand::kDeviceCommand, IDC_BT_MODIFY_IP, true},
        {RunningCommand::kDeviceCommand, IDC_BT_PING, true},
        {RunningCommand::kDeviceCommand, IDC_BT_UPGRADE, true},
        {RunningCommand::kDeviceCommand, IDC_BT_GET_P2P, true},
        {RunningCommand::kDeviceCommand, IDC_BT_SET_P2P, true},
        {RunningCommand::kDeviceCommand, IDC_BT_GET_FIRM_VER, true},
        {RunningCommand::kDeviceCommand, IDC_BT_SEARCH, false}, // the list may grow meanwhile
        {RunningCommand::kDeviceCommand, IDC_LIST_DEVICE, false},
        {RunningCommand::kDeviceCommand, IDC_BT_CLOSE, false},
        {RunningCommand::kUpgrade, IDC_BT_SEARCH, true},
        {RunningCommand::kUpgrade, IDC_LIST_DEVICE, true},
        {RunningCommand::kUpgrade, IDC_BT_CLOSE, true},
        {RunningCommand::kUpgrade, IDC_CK_DHCP, true},
        {RunningCommand::kUpgrade, IDC_ED_FILE_PATH, true},
        {RunningCommand::kUpgrade, IDC_ST_UPGRADE_STATE, false}, // labels keep telling
        {RunningCommand::kUpgrade, IDC_ST_TITLE, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandRests(c.command, c.control), c.rests)
            << (c.command == RunningCommand::kUpgrade ? "upgrade " : "device command ") << c.control;
    EXPECT_TRUE(RestStyleOf(RunningCommand::kDeviceCommand).busyCursor);
    EXPECT_FALSE(RestStyleOf(RunningCommand::kDeviceCommand).keepFocus);
    EXPECT_TRUE(RestStyleOf(RunningCommand::kUpgrade).keepFocus) << "the focus comes back after the outcome";
    EXPECT_FALSE(RestStyleOf(RunningCommand::kUpgrade).busyCursor);
}

} // namespace
} // namespace trelvik

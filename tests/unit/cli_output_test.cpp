#include "cli/output_format.h"
#include "tests/unit/hostile_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace trelvik::cli {
namespace {

using test::kC1Csi;
using test::kRetitleAndClear;
using test::kRightToLeft;
using test::Row;
using test::SteeringBytesIn;

TEST(CliDeviceTable, EscapesDeviceTextsAndKeepsTheColumnsAligned)
{
    std::vector<DeviceRecord> rows{Row(1, "IPCAMERA ", kRetitleAndClear, "127.0.1.1"),
                                   Row(2, "NVR ", kC1Csi, "127.0.1.2"),
                                   Row(3, "DVS ", "中文型号" + kRightToLeft, "127.0.1.3")};
    std::ostringstream out;
    PrintDeviceTable(out, rows);
    std::string table = out.str();
    EXPECT_EQ(SteeringBytesIn(table), "") << table;
    EXPECT_NE(table.find("CAM\\x1B]0;PWNED\\x07\\x1B[2J\\x0DX"), std::string::npos) << table;
    EXPECT_NE(table.find("A\\u009B31mB"), std::string::npos) << table;

    // The address column starts at the same display column on every line.
    std::istringstream lines(table);
    std::string line;
    std::vector<std::size_t> starts;
    while (std::getline(lines, line)) {
        std::size_t at = line.find("127.0.1.");
        if (at == std::string::npos)
            at = line.find("IP 地址");
        ASSERT_NE(at, std::string::npos) << line;
        starts.push_back(DisplayWidth(line.substr(0, at)));
    }
    ASSERT_EQ(starts.size(), 4u);
    for (std::size_t start : starts)
        EXPECT_EQ(start, starts.front()) << table;
}

TEST(CliDeviceEvents, JsonLineIsTheRowObjectWithItsEvent)
{
    DeviceRecord row = Row(4, "IPCAMERA ", kRetitleAndClear, "127.0.1.1");
    row.replyFrom = 0x7F000001;
    std::ostringstream list;
    PrintDeviceJson(list, {row});
    std::ostringstream line;
    PrintDeviceEventJson(line, "changed", row);
    ASSERT_TRUE(line.str().ends_with("\n"));
    EXPECT_EQ(line.str().find('\n'), line.str().size() - 1) << "one object per line: " << line.str();
    EXPECT_EQ(SteeringBytesIn(line.str()), "") << line.str();
    nlohmann::json event = nlohmann::json::parse(line.str());
    EXPECT_EQ(event["event"], "changed");
    event.erase("event");
    EXPECT_EQ(event, nlohmann::json::parse(list.str())[0]) << "the same keys and values as a search's row";
}

TEST(CliDeviceEvents, TableLineShowsTheMarkAndTheCellsEscaped)
{
    DeviceRecord row = Row(2, "NVR ", kC1Csi, "127.0.1.2");
    std::ostringstream out;
    EXPECT_FALSE(PrintDeviceEventLine(out, '+', row));
    EXPECT_EQ(out.str(), "+  2  NVR   A\\u009B31mB  127.0.1.2  80  554  00:1A:2B:3C:4D:5E  4  17\n");

    row.replyFrom = 0x7F000001;
    std::ostringstream marked;
    EXPECT_TRUE(PrintDeviceEventLine(marked, '-', row));
    EXPECT_TRUE(marked.str().starts_with("-  2  NVR   A\\u009B31mB  127.0.1.2*  80")) << marked.str();
}

} // namespace
} // namespace trelvik::cli

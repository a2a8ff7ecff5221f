#include "cli/output_format.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace trelvik::cli {
namespace {

// The texts that a hostile device may put into its reply.
const std::string kRetitleAndClear = "CAM\x1B]0;PWNED\x07\x1B[2J\rX";
const std::string kC1Csi = "A\xC2\x9B" "31mB";
const std::string kRightToLeft = "abc\xE2\x80\xAE" "gpj.exe";

DeviceRecord Row(int index, std::string type, std::string model, std::string ip, std::string httpPort = "80")
{
    DeviceRecord record;
    record.texts = {std::to_string(index), std::move(type), std::move(model), std::move(ip), std::move(httpPort),
                    "554", "00:1A:2B:3C:4D:5E", "4", "17"};
    record.dwDeviceInfo = 0x22A30;
    return record;
}

// Bytes a terminal would act on: C0 controls other than the line end, DEL, and
// the UTF-8 forms of C1 and the bidirectional controls.
std::string SteeringBytesIn(std::string_view text)
{
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F)
            found += "C0/DEL at " + std::to_string(i) + "; ";
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            found += "C1 at " + std::to_string(i) + "; ";
        if (text.substr(i).starts_with("\xE2\x80\xAE") || text.substr(i).starts_with("\xE2\x81\xA6"))
            found += "bidi at " + std::to_string(i) + "; ";
    }
    return found;
}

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

#include "discovery/device_export.h"
#include "tests/unit/hostile_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace trelvik {
namespace {

using test::kC1Csi;
using test::kRetitleAndClear;
using test::kRightToLeft;
using test::Row;
using test::SteeringBytesIn;

TEST(DeviceExportSafeText, ShowsEverySteeringCharacterEscaped)
{
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text passes", "IPC-2000 中文", "IPC-2000 中文"},
        {"OSC title, BEL, CSI and CR", kRetitleAndClear, "CAM\\x1B]0;PWNED\\x07\\x1B[2J\\x0DX"},
        {"C1 CSI in UTF-8", kC1Csi, "A\\u009B31mB"},
        {"first and last C1", "\xC2\x80\xC2\x9F", "\\u0080\\u009F"},
        {"right-to-left override", kRightToLeft, "abc\\u202Egpj.exe"},
        {"bidi embeddings and isolates", "\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "\\u202A\\u2066\\u2069"},
        {"DEL, tab, line feed, NUL", std::string("a\x7F\t\n\0b", 6), "a\\x7F\\x09\\x0A\\x00b"},
        {"backslash is doubled", "a\\x1B", "a\\\\x1B"},
        {"bytes that are not UTF-8", "\xFF\xC0\xAF" "a\xE2\x80", "\\xFF\\xC0\\xAFa\\xE2\\x80"},
        {"U+00A0 and beyond pass", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
        {"zero-width space inside an address", "127.0.9.1\xE2\x80\x8B" "2", "127.0.9.1\\u200B2"},
        {"soft hyphen, byte order mark, word joiner", "\xC2\xAD\xEF\xBB\xBF\xE2\x81\xA0", "\\u00AD\\uFEFF\\u2060"},
        {"ends of the escaped ranges", "\xE2\x80\x8B\xE2\x80\x8F\xE2\x80\xA8\xE2\x80\xAE\xE2\x81\xA0\xE2\x81\xAF",
         "\\u200B\\u200F\\u2028\\u202E\\u2060\\u206F"},
        // U+00AE, U+200A, U+2027, U+202F, U+2070, U+FEFE, U+FF00: printing neighbours.
        {"their neighbours pass", "\xC2\xAE\xE2\x80\x8A\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xB0\xEF\xBB\xBE\xEF\xBC\x80",
         "\xC2\xAE\xE2\x80\x8A\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xB0\xEF\xBB\xBE\xEF\xBC\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalSafeText(c.text), c.shown) << c.name;
        EXPECT_EQ(SteeringBytesIn(TerminalSafeText(c.text)), "") << c.name;
    }
}

TEST(DeviceExportCsv, QuotesEscapesAndGuardsEveryTextButNotNumbers)
{
    struct Case {
        const char* name;
        std::string text;
        std::string field;
    };
    const Case cases[] = {
        {"plain", "IPC-2000", "\"IPC-2000\""},
        {"empty", "", "\"\""},
        {"equals", "=1+2", "\"'=1+2\""},
        {"plus", "+1", "\"'+1\""},
        {"minus", "-1", "\"'-1\""},
        {"at", "@SUM(A1)", "\"'@SUM(A1)\""},
        {"formula with a comma is guarded, then quoted", "=HYPERLINK(\"http://x\",\"y\")",
         "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"formula after a semicolon", "a;=1+2;b", "\"a;'=1+2;b\""},
        {"formula after a comma", "a,-1", "\"a,'-1\""},
        {"every cell a splitter could make", "=a;+b,@c", "\"'=a;'+b,'@c\""},
        {"full-width equals", "\xEF\xBC\x9DSUM(1,2)", "\"'\xEF\xBC\x9DSUM(1,2)\""},
        {"full-width plus, minus and at after separators", "x;\xEF\xBC\x8B" "1,\xEF\xBC\x8D" "2;\xEF\xBC\xA0" "A",
         "\"x;'\xEF\xBC\x8B" "1,'\xEF\xBC\x8D" "2;'\xEF\xBC\xA0" "A\""},
        {"leading tab is escaped, so no longer a formula", "\t=1", "\"\\x09=1\""},
        {"CR after a separator is escaped too", "a;\r=1", "\"a;\\x0D=1\""},
        {"terminal controls escaped", kRetitleAndClear, "\"CAM\\x1B]0;PWNED\\x07\\x1B[2J\\x0DX\""},
        {"zero-width space escaped", "127.0.9.1\xE2\x80\x8B" "2", "\"127.0.9.1\\u200B2\""},
        {"sign inside a cell is no formula", "a-1;b=2", "\"a-1;b=2\""},
        {"separator at the end", "a;", "\"a;\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvTextField(c.text), c.field) << c.name;

    std::vector<DeviceRecord> rows{Row(1, "IPCAMERA ", "=cmd|' /C calc'!A0", "127.0.1.1", "-1")};
    std::ostringstream out;
    PrintDeviceCsv(out, rows);
    EXPECT_EQ(out.str(), "index,type,model,ip,http_port,rtsp_port,mac,channels,mac_crc,device_info,protocol\n"
                         "1,\"IPCAMERA\",\"'=cmd|' /C calc'!A0\",\"127.0.1.1\",-1,554,\"00:1A:2B:3C:4D:5E\",4,17,141872,family\n");
}

TEST(DeviceExportJson, KeepsTheExactTextsWithoutRawSteeringCharacters)
{
    const std::string texts[] = {kRetitleAndClear, kC1Csi, kRightToLeft, std::string("a\x7F" "b\\"), "=1",
                                 "127.0.9.1\xE2\x80\x8B" "2\xEF\xBB\xBF"};
    std::vector<DeviceRecord> rows;
    for (const std::string& text : texts)
        rows.push_back(Row(static_cast<int>(rows.size()) + 1, "IPCAMERA ", text, "127.0.1.1"));
    std::ostringstream out;
    PrintDeviceJson(out, rows);
    EXPECT_EQ(SteeringBytesIn(out.str()), "") << out.str();
    nlohmann::json list = nlohmann::json::parse(out.str());
    ASSERT_EQ(list.size(), std::size(texts));
    for (std::size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(list[i]["model"].get<std::string>(), texts[i]) << i;
}

} // namespace
} // namespace trelvik

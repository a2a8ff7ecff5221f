#include "platform/ipv4.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

struct ParseCase {
    const char* text;
    uint32_t value;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseDottedIpTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDottedIpTest, Reads)
{
    EXPECT_EQ(ParseDottedIp(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseDottedIpTest,
                         ::testing::Values(ParseCase{"192.168.1.10", 0xC0A8010A}, ParseCase{"255.255.255.0", 0xFFFFFF00},
                                           ParseCase{"0.0.0.0", 0}, ParseCase{"10.0.0.1", 0x0A000001},
                                           ParseCase{"1.2.3.4.5", 0x01020304}, ParseCase{"300.1.1.1", 0x2C010101},
                                           ParseCase{"-1.0.0.0", 0xFF000000}, ParseCase{"192.168.1.10x", 0xC0A8010A},
                                           ParseCase{"192..1.10", 0xC000010A}, ParseCase{" 1. +2.3.4", 0x01020304},
                                           ParseCase{"99999999999.0.0.1", 0xFF000001},
                                           ParseCase{"1.2.3", 0}, ParseCase{"", 0}));

TEST(FormatDottedIp, NoLeadingZerosNoPadding)
{
    EXPECT_EQ(FormatDottedIp(0xC0A8010A), "192.168.1.10");
    EXPECT_EQ(FormatDottedIp(0), "0.0.0.0");
    EXPECT_EQ(FormatDottedIp(0xFFFFFFFF), "255.255.255.255");
}

TEST(ParseIpv4Strict, AcceptsOnlyFourOctets)
{
    EXPECT_EQ(ParseIpv4Strict("10.0.0.1"), 0x0A000001u);
    EXPECT_EQ(ParseIpv4Strict("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseIpv4Strict("0.0.0.0"), 0u);
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4x", " 1.2.3.4", "1..2.3", "1.2.3.-4",
                            "1234.1.1.1", "a.b.c.d", "192.084.1.10", "01.2.3.4"})
        EXPECT_FALSE(ParseIpv4Strict(bad).has_value()) << bad;
}

} // namespace
} // namespace trelvik

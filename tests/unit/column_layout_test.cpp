// The stored column layout: widths read from a profile value.
#include "platform/column_layout.h"
#include "tests/support/little_endian.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace trelvik {
namespace {

using test::LittleEndianInts;

struct LayoutCase {
    const char* name;
    std::vector<uint8_t> value;
    int columns;
    std::optional<std::vector<int>> expected;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class ColumnLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ColumnLayoutTest, ReadsWidthsOnlyWhenCountMatches)
{
    const LayoutCase& c = GetParam();
    EXPECT_EQ(ParseColumnLayout(c.value, c.columns), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ColumnLayoutTest,
    ::testing::Values(
        LayoutCase{"three_widths", LittleEndianInts({3, 50, 150, 100}), 3, std::vector<int>{50, 150, 100}},
        LayoutCase{"count_differs", LittleEndianInts({2, 50, 150}), 3, std::nullopt},
        LayoutCase{"bytes_after_the_widths_ignored", LittleEndianInts({2, 7, 8, 99, 98}), 2, std::vector<int>{7, 8}},
        LayoutCase{"shorter_than_its_count", LittleEndianInts({3, 50, 150}), 3, std::nullopt},
        LayoutCase{"cut_inside_a_width", {2, 0, 0, 0, 50, 0, 0, 0, 7}, 2, std::nullopt},
        LayoutCase{"empty", {}, 3, std::nullopt},
        LayoutCase{"negative_width_reads_zero", LittleEndianInts({2, -5, 40}), 2, std::vector<int>{0, 40}},
        LayoutCase{"negative_count", LittleEndianInts({-1}), 3, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik

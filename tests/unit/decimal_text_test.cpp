// The lenient decimal reading behind the reply numbers, the list's addresses and
// the MAC check column.
#include "platform/decimal_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace trelvik {
namespace {

struct DecimalCase {
    const char* name;
    std::string text;
    int integer;
    uint32_t low32;
    uint8_t lowByte;
};

void PrintTo(const DecimalCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeadingDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(LeadingDecimalTest, ReadsLikeAtoiClampedAndWrapped)
{
    const DecimalCase& c = GetParam();
    LeadingDecimal number = ReadLeadingDecimal(c.text);
    EXPECT_EQ(number.clamped, c.integer);
    EXPECT_EQ(number.wrapped, c.low32);
    EXPECT_EQ(ReadLeadingInteger(c.text), c.integer);
    EXPECT_EQ(LowByteOfDecimal(c.text), c.lowByte);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingDecimalTest,
    ::testing::Values(
        DecimalCase{"plain", "42", 42, 42, 42},
        DecimalCase{"empty", "", 0, 0, 0},
        DecimalCase{"no_digits", "abc", 0, 0, 0},
        DecimalCase{"zero", "0", 0, 0, 0},
        DecimalCase{"leading_zeros_stay_decimal", "010", 10, 10, 10},
        DecimalCase{"every_blank_then_plus", " \t\n\v\f\r+7", 7, 7, 7},
        DecimalCase{"stops_at_the_first_other", "12x34", 12, 12, 12},
        DecimalCase{"stops_at_a_blank", "12 34", 12, 12, 12},
        DecimalCase{"hex_is_zero", "0x1F", 0, 0, 0},
        DecimalCase{"sign_then_blank", "- 5", 0, 0, 0},
        DecimalCase{"two_signs", "+-5", 0, 0, 0},
        DecimalCase{"blank_after_digits_only", "5 ", 5, 5, 5},
        DecimalCase{"minus_one", "-1", -1, 0xFFFFFFFF, 255},
        DecimalCase{"over_a_byte", "300", 300, 300, 44},
        DecimalCase{"negative_over_a_byte", "-300", -300, static_cast<uint32_t>(-300), 212},
        DecimalCase{"byte_boundary", "256", 256, 256, 0},
        DecimalCase{"int_max", "2147483647", INT_MAX, 0x7FFFFFFF, 255},
        DecimalCase{"past_int_max", "2147483648", INT_MAX, 0x80000000, 0},
        DecimalCase{"int_min", "-2147483648", INT_MIN, 0x80000000, 0},
        DecimalCase{"past_int_min", "-2147483649", INT_MIN, 0x7FFFFFFF, 255},
        DecimalCase{"past_32_bits", "4294967297", INT_MAX, 1, 1},
        DecimalCase{"eleven_digits", "99999999999", INT_MAX, 0x4876E7FF, 255},
        DecimalCase{"very_long", std::string(400, '9'), INT_MAX, 0xFFFFFFFF, 255}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik

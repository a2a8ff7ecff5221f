#pragma once

#include <cstdint>
#include <string_view>

namespace trelvik {

// A decimal text read the lenient way atoi reads one: leading blanks, an optional
// sign, digits up to the first other character; no digits give 0. One reading
// gives both forms its callers need: the number kept to the int range (INT_MIN or
// INT_MAX beyond it, where atoi's result would be undefined), and its low 32 bits
// in two's complement, wrapping rather than clamping.
struct LeadingDecimal {
    int clamped = 0;
    uint32_t wrapped = 0;
};
LeadingDecimal ReadLeadingDecimal(std::string_view text);

// The number of the text, clamped to the int range.
int ReadLeadingInteger(std::string_view text);

// The low 8 bits of the number of the text: "300" gives 44, "-1" gives 255.
uint8_t LowByteOfDecimal(std::string_view text);

} // namespace trelvik

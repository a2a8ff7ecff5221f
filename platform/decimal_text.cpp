#include "platform/decimal_text.h"

#include <climits>

namespace trelvik {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

LeadingDecimal ReadLeadingDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    constexpr unsigned long long kBeyondInt = static_cast<unsigned long long>(INT_MAX) + 1;
    unsigned long long magnitude = 0; // stops growing once past the int range
    uint32_t low = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        auto digit = static_cast<unsigned>(text[i] - '0');
        low = low * 10 + digit;
        if (magnitude <= kBeyondInt)
            magnitude = magnitude * 10 + digit;
    }
    LeadingDecimal number;
    number.wrapped = negative ? 0u - low : low;
    if (magnitude > INT_MAX)
        number.clamped = negative ? INT_MIN : INT_MAX;
    else
        number.clamped = negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
    return number;
}

int ReadLeadingInteger(std::string_view text)
{
    return ReadLeadingDecimal(text).clamped;
}

uint8_t LowByteOfDecimal(std::string_view text)
{
    return static_cast<uint8_t>(ReadLeadingDecimal(text).wrapped & 0xFF);
}

} // namespace trelvik

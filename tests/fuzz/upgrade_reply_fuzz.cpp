// Any final reply of an upgrade, with the rule it is read by: up to the first
// zero byte, 400 exactly when fewer than two at-signs, else the leading integer
// after the first at-sign (0 without digits, clamped to int).
#include "upgrade/upgrade_stream.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

// atoi's reading, without its overflow: blanks, a sign, digits, clamped to int.
long long LeadingInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    value = negative ? -value : value;
    return std::clamp(value, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view reply(reinterpret_cast<const char*>(data), size);
    int result = trelvik::ParseUpgradeFinalReply(reply);
    std::string_view text = reply.substr(0, reply.find('\0'));
    if (std::count(text.begin(), text.end(), '@') < 2) {
        Require(result == trelvik::kUpgradeNoFinalReply);
        return 0;
    }
    Require(result == LeadingInteger(text.substr(text.find('@') + 1)));
    return 0;
}

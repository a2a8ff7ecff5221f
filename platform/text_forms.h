#pragma once
// Small text forms several layers write or read alike.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace trelvik {

// `text` without the blanks and tabs around it.
inline std::string_view TrimmedBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Percent-encoded as in a URI's parts: everything but unreserved ASCII.
inline std::string PercentEncoded(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace trelvik

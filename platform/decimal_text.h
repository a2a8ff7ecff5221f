#pragma once

#include <string_view>

namespace trelvik {

// Reads a number the way atoi does: leading blanks, an optional sign, digits up
// to the first non-digit; none gives 0. A number beyond the int range gives
// INT_MIN or INT_MAX instead of atoi's undefined result.
int ReadLeadingInteger(std::string_view text);

} // namespace trelvik

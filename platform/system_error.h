#pragma once

#include <string>

namespace trelvik {

// The system's own words for an error code that a platform call handed back (the
// errno values the portable code carries: ECONNREFUSED, ETIMEDOUT, ENOENT, ...),
// without a line end. On Windows the socket errors among them are worded by
// Winsock's messages, which the C library's strerror does not know.
std::string SystemErrorText(int error);

} // namespace trelvik

#pragma once

#include <cstddef>
#include <string>

namespace trelvik::cli {

// The longest first line --password-file takes, line end not counted. A P2P
// password is far shorter; the bound keeps `--password-file - < /dev/zero` from
// filling the memory.
inline constexpr std::size_t kMaxPasswordLine = 1024;

// The first line of `file` without its line end (LF or CR LF), from a regular
// file, a FIFO or, for "-", standard input. Reads at most kMaxPasswordLine + 2
// bytes. False, with a line for standard error in `error`, when the file cannot
// be read, is of another kind, holds no line or its first line is longer.
bool ReadPasswordLine(const std::string& file, std::string& password, std::string& error);

} // namespace trelvik::cli

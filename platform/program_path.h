#pragma once

#include <string>
#include <string_view>

namespace trelvik {

// The running program's own file (UTF-8), or empty when the system does not say.
std::string ProgramPath();

// A program's name as its file gives it: the last part of `path` (after either
// slash, as Windows paths have both) without its extension. "trelvik" for
// "C:\bin\trelvik.exe"; empty for an empty path.
std::string ProgramNameOf(std::string_view path);

// The running program's name: the caption of the message boxes it raises.
std::string ProgramName();

} // namespace trelvik

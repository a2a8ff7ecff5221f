#pragma once

#include <string>
#include <string_view>

namespace trelvik {

// The project's version, followed by the source's `git describe` where the
// build was made from a git checkout: "0.1.0" or "0.1.0 (git v0.1.0-3-gabc1234)".
std::string ProgramVersion();

// What `--version` prints: the program's name, a blank, its version.
std::string VersionLine(std::string_view programName);

} // namespace trelvik

#pragma once

#include <string>

namespace trelvik {

// The running program's own file (UTF-8), or empty when the system does not say.
std::string ProgramPath();

} // namespace trelvik

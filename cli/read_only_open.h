#pragma once

#include <string>

namespace trelvik::cli {

// Opens `file` (UTF-8 name) for reading as a C runtime descriptor, kept from
// child processes; -1 with errno on failure.
int OpenReadOnly(const std::string& file);

} // namespace trelvik::cli

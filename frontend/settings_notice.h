#pragma once

#include <string>
#include <string_view>

namespace trelvik {

// What the dialog says once at start when the settings file is there but cannot be
// read (`error`, "PATH: why"): the defaults are used. In the language in use.
std::string UnreadableSettingsMessage(std::string_view error);

} // namespace trelvik

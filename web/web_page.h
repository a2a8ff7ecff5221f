#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelvik {

// The address of a device's own web page, "http://IP:PORT", from the device list's
// address and HTTP-port texts. Nothing unless the address is dotted IPv4 and the
// port a number from 1 to 65535, so that a device's texts cannot send the browser
// elsewhere.
std::optional<std::string> DeviceWebAddress(std::string_view addressText, std::string_view portText);

} // namespace trelvik

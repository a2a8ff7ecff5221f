#pragma once

#include "platform/language.h"
#include "platform/icmp_echo.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvik {

inline constexpr std::string_view kAddressTakenMessage = TrNoop("警告! IP地址已经存在!");
inline constexpr std::string_view kAddressFreeMessage = TrNoop("IP地址可用");

struct AddressCheck {
    PingOutcome outcome = PingOutcome::kNotChecked;
    std::string message; // the text to show the user
};

// The Ping button: one echo request to the 新IP address (number form). A check that
// could not be made says so and never reads as "IP地址可用".
AddressCheck CheckNewAddress(uint32_t newIp, std::chrono::milliseconds timeout = kDefaultPingTimeout);

// The same for an address text (trelvik-cli ping).
AddressCheck CheckAddressText(std::string_view address, std::chrono::milliseconds timeout = kDefaultPingTimeout);

// The message for a ping result; for kNotChecked it names the cause and, when the
// system refused the ICMP sockets, how to allow them.
std::string AddressCheckMessage(const PingResult& result);

} // namespace trelvik

#pragma once

#include "platform/socket_handle.h"
#include "sim/fleet.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace trelvik::sim {

// A package that starts with these bytes is refused with status 1.
inline constexpr std::string_view kRefusedPackageMarker = "TRVBAD";

// A device that fails in the middle of the package, once it has read `faultAt` of
// its bytes: it resets the connection, stops reading while holding it, or writes
// junk back (a kilobyte and more without an at-sign) and then goes on as usual.
enum class UpgradeFault { kNone, kReset, kStall, kGarbage };

struct UpgradeOptions {
    bool refuse = false;       // answer status 1 to every package
    int status = 0;            // status of a package that is not refused
    bool noAcknowledgement = false;
    bool noReply = false;      // close after the data without a final reply
    bool replyWithoutAtSigns = false;
    int slowMs = 0;            // pause before each read of package bytes
    int flashMs = 0;           // pause between the last package byte and the final reply
    UpgradeFault fault = UpgradeFault::kNone;
    std::uint64_t faultAt = 0; // package bytes read before the fault
    bool verbose = false;      // one line per upgrade, with the package's CRC-32
};

void AddUpgradeOptions(CLI::App& app, UpgradeOptions& options);

// Takes one upgrade stream on `connection`; `received` holds the bytes already read.
void ServeUpgrade(SocketHandle& connection, std::string received, Fleet& fleet, std::size_t device,
                  const UpgradeOptions& options, std::ostream& log);

} // namespace trelvik::sim

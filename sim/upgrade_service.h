#pragma once

#include "platform/socket_handle.h"
#include "sim/fleet.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <string_view>

namespace trelvik::sim {

// A package that starts with these bytes is refused with status 1.
inline constexpr std::string_view kRefusedPackageMarker = "TRVBAD";

struct UpgradeOptions {
    bool refuse = false;       // answer status 1 to every package
    int status = 0;            // status of a package that is not refused
    bool noAcknowledgement = false;
    bool noReply = false;      // close after the data without a final reply
    bool replyWithoutAtSigns = false;
    int slowMs = 0;            // pause before each read of package bytes
    int flashMs = 0;           // pause between the last package byte and the final reply
    bool verbose = false;      // one line per upgrade, with the package's CRC-32
};

void AddUpgradeOptions(CLI::App& app, UpgradeOptions& options);

// Takes one upgrade stream on `connection`; `received` holds the bytes already read.
void ServeUpgrade(SocketHandle& connection, std::string received, Fleet& fleet, std::size_t device,
                  const UpgradeOptions& options, std::ostream& log);

} // namespace trelvik::sim

#pragma once

#include "platform/socket_handle.h"
#include "sim/fleet.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

namespace trelvik::sim {

struct UpgradeOptions {
};

void AddUpgradeOptions(CLI::App& app, UpgradeOptions& options);

// Takes one upgrade stream on `connection`; `received` holds the bytes already read.
void ServeUpgrade(SocketHandle& connection, std::string received, Fleet& fleet, std::size_t device,
                  const UpgradeOptions& options, std::ostream& log);

} // namespace trelvik::sim

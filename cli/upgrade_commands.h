#pragma once

#include "upgrade/upgrade_batch.h"

#include <optional>
#include <string_view>

namespace trelvik::cli {

inline constexpr int kDefaultUpgradePort = 80;

// "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT"; a bare IPv6 address takes the
// default port. Nothing when the port is not a number of 0 to 65535 or the host is empty.
std::optional<UpgradeTarget> ParseUpgradeTarget(std::string_view text);

// The --parallel value: a whole number from 1 to kMaxUpgradeParallel, nothing otherwise.
std::optional<std::size_t> ParseUpgradeParallel(std::string_view text);

} // namespace trelvik::cli

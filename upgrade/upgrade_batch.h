#pragma once

#include "platform/settings.h"
#include "upgrade/upgrade_socket.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// One device to upgrade.
struct UpgradeTarget {
    std::string host; // address or name, UTF-8
    int port = 0;
    // Set when the target is known to fail before any connection: its result.
    std::optional<int> refused;
    bool operator==(const UpgradeTarget&) const = default;
};

// The target of a device-list row, from its address and HTTP-port column texts.
// The address text comes from the device's own reply, so only dotted IPv4 is
// ever connected to: any other text is refused with kUpgradeResolveFailed and
// never reaches the resolver. The port is read as the list reads it (leading
// blanks, optional sign, digits; none gives 0).
UpgradeTarget UpgradeTargetFromRow(std::string_view addressColumn, std::string_view portColumn);

// Told about each device of a run, by its index in the targets. With several
// devices at a time the calls come from several threads at once (for different
// devices), so an observer guards what it shares; a transfer waits for its calls.
class UpgradeObserver {
public:
    virtual ~UpgradeObserver() = default;
    // The device's turn has come (not told to a device cancelled before its turn).
    virtual void OnUpgradeStart(std::size_t /*device*/) {}
    // As UpgradeProgress, for this device.
    virtual void OnUpgradeProgress(std::size_t /*device*/, std::uint64_t /*sent*/, std::uint64_t /*total*/) {}
    // Exactly once per device, last of its calls.
    virtual void OnUpgradeResult(std::size_t /*device*/, int /*result*/) {}
};

struct UpgradeRunOptions {
    UpgradeTimeouts timeouts;
    std::size_t parallel = kDefaultUpgradeParallel; // devices at a time; 0 counts as 1
};

// Sends the package at `package` to every target and returns each one's result
// code, in the targets' order. Up to `options.parallel` devices at a time, taken
// in the targets' order; with 1 each device starts once the one before has its
// result. Every transfer reads the file through a stream of its own, block by
// block, so memory stays the same whatever the package size. A stop request cuts
// the transfers under way (kUpgradeCancelled) and, once they have ended, gives
// kUpgradeCancelled to every device not yet begun, in the targets' order.
// Returns once every device has its result; the calling thread runs transfers too.
std::vector<int> UpgradeDevices(std::span<const UpgradeTarget> targets, const std::filesystem::path& package,
                                const UpgradeRunOptions& options, UpgradeObserver& observer,
                                std::stop_token stop = {});

} // namespace trelvik

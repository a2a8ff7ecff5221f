#pragma once

#include "upgrade/upgrade_socket.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <span>
#include <stop_token>
#include <string_view>

namespace trelvik {

// Told how many package bytes were sent of how many: (0, total) once the device
// acknowledged the header, then at least every kUpgradeProgressStep bytes, and
// (total, total) exactly once, when every byte was sent and before the final
// reply is awaited. Called on the thread that runs the upgrade; keep it short.
using UpgradeProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;
inline constexpr std::uint64_t kUpgradeProgressStep = 64 * 1024;

// What the exchange needs from a connection: one send, one receive, each with
// the socket's meaning of the result (see UpgradeSocket).
class UpgradeChannel {
public:
    virtual ~UpgradeChannel() = default;
    virtual std::ptrdiff_t Send(std::span<const std::byte> data) = 0;
    virtual std::ptrdiff_t Receive(std::span<std::byte> buffer) = 0;
};

// Header, acknowledgement, `size` bytes of `package` from its current position
// in blocks of at most kUpgradeBlockBytes, final reply. Returns the device's
// status or the result code of the step that failed; kUpgradeCancelled when
// `stop` was requested, which is looked at before every block and after a step
// that failed (a stop may have cut the connection under it).
int RunUpgradeExchange(UpgradeChannel& channel, std::istream& package, std::uint32_t size,
                       const UpgradeProgress& progress = {}, std::stop_token stop = {});

// Sends the package `file` (opened for binary reading, positioned anywhere) to
// the device at `host` (address or name) and `port`, and returns the device's
// status or a result code of upgrade_stream.h. Blocks until the device answered
// or a step timed out; every step is bounded by `timeouts`. The file, the
// socket and the resolved addresses are released before it returns. A stop
// request on `stop` shuts the connection down at once and gives kUpgradeCancelled.
int UploadUpgradePackage(std::string_view host, int port, std::ifstream file, const UpgradeTimeouts& timeouts = {},
                         const UpgradeProgress& progress = {}, std::stop_token stop = {});

// The same for the package at `path`: kUpgradeFileNotOpened when it cannot be
// opened. This is the one call a front end needs; run it off the window thread
// and show UpgradeResultMessage(result).
int UploadUpgradePackageFile(std::string_view host, int port, const std::filesystem::path& path,
                             const UpgradeTimeouts& timeouts = {}, const UpgradeProgress& progress = {},
                             std::stop_token stop = {});

} // namespace trelvik

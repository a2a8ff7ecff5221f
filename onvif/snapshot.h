#pragma once
// A camera's snapshot: its address checked before anything is fetched, the
// picture checked before anything is written.
#include "onvif/onvif_client.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trelvik {

// A snapshot may take this much; a larger one is refused.
inline constexpr std::size_t kSnapshotLimit = 8 * 1024 * 1024;

struct SnapshotAddress {
    uint16_t port = 80;
    std::string path;
};

enum class SnapshotRefusal { kNone, kNotHttp, kOtherHost, kTooLarge, kNotJpeg };

// The port and path of `uri` when it is plain http to `cameraHost` itself (no
// login in it, a dotted address equal to the camera's); else the refusal.
std::optional<SnapshotAddress> CheckSnapshotAddress(std::string_view uri, std::string_view cameraHost,
                                                    SnapshotRefusal& refusal);

// Whether `bytes` are a JPEG: SOI first, a frame header (SOFn) among the markers
// before the scan, EOI last.
bool IsJpeg(std::string_view bytes);

// The refusal's reason, in the language in use.
std::string SnapshotRefusalText(SnapshotRefusal refusal);

struct SnapshotResult {
    bool written = false;
    std::string error; // empty when written
    std::string uri;   // the snapshot address the camera gave, when it gave one
    std::size_t size = 0;
};

// Asks the camera for its first profile's snapshot and writes it to `file`
// whole or not at all.
SnapshotResult SaveSnapshot(OnvifClient& client, const std::filesystem::path& file);

} // namespace trelvik

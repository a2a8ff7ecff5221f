/*
 * Fetches one still picture from a camera and stores it on disk. SaveSnapshot drives the work in a
 * fixed order: clock offset, profiles, snapshot address, address check, HTTP GET, JPEG check, file
 * write; the first step that fails ends it with a text for the user. CheckSnapshotAddress and
 * IsJpeg keep no state and touch neither network nor disk, judging only their arguments. The file
 * is not touched until both have accepted what the camera sent.
 */
#include "onvif/snapshot.h"

#include "platform/file_replace.h"
#include "platform/ipv4.h"
#include "platform/language.h"

#include <algorithm>
#include <cctype>

namespace trelvik {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kSoi = 0xD8;
constexpr unsigned char kEoi = 0xD9;
constexpr unsigned char kSos = 0xDA;

// Where char is signed, a 0xFF byte would read as -1 and never equal kMarker, hence the cast. The
// caller keeps i below the size.
unsigned char At(std::string_view bytes, std::size_t i)
{
    return static_cast<unsigned char>(bytes[i]);
}

// SOF0..SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool IsFrameHeader(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

std::optional<SnapshotAddress> CheckSnapshotAddress(std::string_view uri, std::string_view cameraHost,
                                                    SnapshotRefusal& refusal)
{
    // Set ahead of the checks it covers, so an early return leaves the matching reason behind.
    refusal = SnapshotRefusal::kNotHttp;
    constexpr std::string_view kScheme = "http://";
    if (!StartsWithNoCase(uri, kScheme))
        return std::nullopt;
    std::string_view rest = uri.substr(kScheme.size());
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    SnapshotAddress address;
    address.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // A fragment is not part of an HTTP request, so it is cut; the query stays.
    address.path = address.path.substr(0, address.path.find('#'));
    refusal = SnapshotRefusal::kOtherHost;
    // A login in the address would be sent to wherever it names: not taken.
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    std::string_view host = authority;
    std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        std::string_view port = authority.substr(colon + 1);
        // Five digits at most keep stoi within int (99999 at worst), so it cannot throw; the range
        // test then drops 0 and 65536 upwards. A colon with no port after it is refused.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        int value = std::stoi(std::string(port));
        if (value < 1 || value > 65535)
            return std::nullopt;
        address.port = static_cast<uint16_t>(value);
    }
    // Compared as numbers; a host name is refused, not resolved.
    std::optional<uint32_t> ours = ParseIpv4Strict(cameraHost);
    std::optional<uint32_t> theirs = ParseIpv4Strict(host);
    if (!ours || !theirs || *ours != *theirs)
        return std::nullopt;
    refusal = SnapshotRefusal::kNone;
    return address;
}

bool IsJpeg(std::string_view bytes)
{
    // The end marker must be the very last two bytes, so a picture cut short or followed by other
    // data fails here.
    if (bytes.size() < 4 || At(bytes, 0) != kMarker || At(bytes, 1) != kSoi || At(bytes, bytes.size() - 2) != kMarker ||
        At(bytes, bytes.size() - 1) != kEoi)
        return false;
    // Walk the segments up to the first scan: each is a marker and a length.
    std::size_t at = 2;
    bool frame = false;
    while (at + 4 <= bytes.size()) {
        if (At(bytes, at) != kMarker)
            return false;
        unsigned char marker = At(bytes, at + 1);
        // Moves one byte only, so that the second FF is tried as the start of the marker: FF FF C0
        // is read as FF C0.
        if (marker == kMarker) { // fill bytes before a marker
            ++at;
            continue;
        }
        if (marker == kSos)
            return frame;
        // These either carry no length field or have no place before the scan, so the walk could
        // not step over them.
        if (marker == kEoi || marker == kSoi || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            return false;
        // Big-endian, counting its own two bytes but not the marker: FF E0 00 10 at offset 2 gives
        // 16, so the next marker is at 2 + 2 + 16 = 20. A length under 2 or past the end is
        // refused before it moves the walk.
        std::size_t length = static_cast<std::size_t>(At(bytes, at + 2)) << 8 | At(bytes, at + 3);
        if (length < 2 || at + 2 + length > bytes.size())
            return false;
        frame = frame || IsFrameHeader(marker);
        at += 2 + length;
    }
    return false;
}

std::string SnapshotRefusalText(SnapshotRefusal refusal)
{
    switch (refusal) {
    case SnapshotRefusal::kNone: return {};
    case SnapshotRefusal::kNotHttp: return Tr("快照地址不是 http 地址");
    case SnapshotRefusal::kOtherHost: return Tr("快照地址指向另一台主机");
    // The size is written into the text, so it must change together with kSnapshotLimit.
    case SnapshotRefusal::kTooLarge: return Tr("快照大于 8 MiB");
    case SnapshotRefusal::kNotJpeg: return Tr("快照不是 JPEG 图片");
    }
    return {};
}

SnapshotResult SaveSnapshot(OnvifClient& client, const std::filesystem::path& file)
{
    SnapshotResult result;
    // Works on the shared result, so a uri already stored is still reported when a later step
    // fails.
    auto failed = [&](std::string why) {
        result.error = std::move(why);
        return result;
    };
    // Comes first because the offset goes into the login time of the calls that follow.
    if (!client.ReadClockOffset())
        return failed(client.Error().text);
    std::optional<std::vector<OnvifProfile>> profiles = client.GetProfiles();
    if (!profiles)
        return failed(client.Error().text);
    if (profiles->empty())
        return failed(Tr("摄像机没有配置文件"));
    std::optional<std::string> uri = client.GetSnapshotUri(profiles->front().token);
    if (!uri)
        return failed(client.Error().text);
    result.uri = *uri;
    SnapshotRefusal refusal = SnapshotRefusal::kNone;
    std::optional<SnapshotAddress> address = CheckSnapshotAddress(*uri, client.Target().host, refusal);
    if (!address)
        return failed(SnapshotRefusalText(refusal));
    // Only port and path are handed over; the host stays the client's own target.
    std::optional<HttpExchangeAnswer> answer = client.Get(address->port, address->path, kSnapshotLimit);
    if (!answer) {
        if (client.Error().kind == OnvifErrorKind::kTooLarge)
            return failed(SnapshotRefusalText(SnapshotRefusal::kTooLarge));
        return failed(client.Error().text);
    }
    if (answer->code != 200)
        return failed(Tr("HTTP 状态") + std::string(" ") + std::to_string(answer->code));
    if (!IsJpeg(answer->body))
        return failed(SnapshotRefusalText(SnapshotRefusal::kNotJpeg));
    if (std::optional<std::string> why = ReplaceFileContents(file, answer->body))
        return failed(*why);
    result.written = true;
    result.size = answer->body.size();
    return result;
}

} // namespace trelvik

/*
 * Plays the device's side of a firmware upgrade over one connection: read a text header announcing
 * the size, acknowledge it, take in that many package bytes, then send a verdict. ServeUpgrade
 * runs these steps in order, keeping count, checksum and first bytes in a Received that Take
 * updates. The options can slow the reading, break the exchange midway or change the ending. An
 * exchange cut short ends without a verdict, and the caller's handle keeps owning the socket
 * throughout.
 */
#include "sim/upgrade_service.h"

#include "sim/connection_io.h"
#include "sim/crc32.h"
#include "upgrade/upgrade_stream.h"

#include <cerrno>
#include <charconv>
#include <map>
#include <cstdio>
#include <optional>
#include <vector>

namespace trelvik::sim {

namespace {

constexpr std::size_t kReadBytes = 64 * 1024;
// A slow device takes this much per pause, whatever size the sender writes in.
constexpr std::size_t kSlowReadBytes = 1280;
// The sender waits for this line before it sends the package.
constexpr std::string_view kAcknowledgement = "READY\n";
constexpr std::string_view kReplyWithoutAtSigns = "UPGRADE DONE\n";

// Reads on until the header's last line arrived. Returns false when the stream
// ends first or the header grows past its limit.
bool ReadHeader(NativeSocket fd, std::string& received)
{
    // Reads may run past the header, so `received` can already hold package bytes on return;
    // ServeUpgrade counts them in. The limit is tested before each read and only while the end is
    // missing.
    char buffer[256];
    while (received.find(kUpgradeHeaderEnd) == std::string::npos) {
        if (received.size() > kUpgradeHeaderLimit)
            return false;
        std::size_t got = ReadSome(fd, buffer, sizeof buffer);
        if (got == 0)
            return false;
        received.append(buffer, got);
    }
    return true;
}

// The announced size of "CMD:UPGRADE MCTP/1.0 CS\n@<size>@\nEND\n", which must be
// a plain decimal number of 1 to 4294967295. `headerLength` tells where the package starts.
std::optional<std::uint32_t> ParseHeader(std::string_view received, std::size_t& headerLength)
{
    if (!received.starts_with(kUpgradeCommandLine))
        return std::nullopt;
    std::string_view rest = received.substr(kUpgradeCommandLine.size());
    if (!rest.starts_with('@'))
        return std::nullopt;
    rest.remove_prefix(1);
    std::size_t digits = rest.find_first_not_of("0123456789");
    // The order protects rest[0]: an empty rest gives npos and stops before it. Refusing a leading
    // zero also refuses a size of 0.
    if (digits == 0 || digits == std::string_view::npos || (rest[0] == '0') ||
        !rest.substr(digits).starts_with("@\nEND\n"))
        return std::nullopt;
    std::uint32_t size = 0;
    // Digits alone don't make it fit: 4294967296 is out of range for 32 bits and is reported as an
    // error here.
    auto [end, error] = std::from_chars(rest.data(), rest.data() + digits, size);
    if (error != std::errc{} || end != rest.data() + digits)
        return std::nullopt;
    // The 1 is the at-sign before the digits, the 6 is "@\nEND\n" after them. A size of 1000 has 4
    // digits, so the package starts 11 bytes after the command line.
    headerLength = kUpgradeCommandLine.size() + 1 + digits + 6;
    return size;
}

// Waits out a pause (slow reading, flashing); false when the connection was shut down meanwhile.
bool PauseBeforeRead(NativeSocket fd, int ms)
{
    return PauseUnlessClosed(fd, std::chrono::milliseconds(ms));
}

// Keeps reading and throwing away until the stream ends, which holds the connection open without
// filling it up.
void Discard(NativeSocket fd)
{
    char buffer[4096];
    while (ReadSome(fd, buffer, sizeof buffer) > 0) {
    }
}

// Junk longer than one receive of the final reply, so the sender's first read of
// it holds no at-sign whatever follows.
const std::string kGarbage = [] {
    // Each piece is 24 bytes, so the loop stops after 86 of them, at 2064 bytes.
    std::string junk;
    while (junk.size() < 2048)
        junk += "\x01\xfe GARBAGE 0123456789 \r\n";
    return junk;
}();

// What is known of the package so far. The package itself isn't kept, so its size costs no memory.
struct Received {
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;
    std::string head; // the package's first bytes, enough for the marker
};

void Take(Received& got, const char* data, std::size_t size)
{
    // The checksum so far is passed back in, so the result doesn't depend on how the package was
    // split into reads.
    got.crc = Crc32Update(got.crc, data, size);
    got.bytes += size;
    // Collects the beginning across reads: if the first one brings only a few bytes, the next adds
    // what is missing, and a marker split between them is still recognised.
    if (got.head.size() < kRefusedPackageMarker.size())
        got.head.append(data, std::min(size, kRefusedPackageMarker.size() - got.head.size()));
}

void Log(std::ostream& log, const std::string& line)
{
    // One insertion per line, so that lines of parallel connections stay whole.
    log << line + "\n" << std::flush;
}

std::string Describe(std::size_t device, const Received& got, std::uint32_t size)
{
    char text[160];
    // The casts match the format's types, since the widths of the fixed-size integers vary by
    // platform.
    std::snprintf(text, sizeof text, "upgrade device %zu bytes=%llu of=%lu crc32=%08x", device + 1,
                  static_cast<unsigned long long>(got.bytes), static_cast<unsigned long>(size), unsigned{got.crc});
    return text;
}

} // namespace

void AddUpgradeOptions(CLI::App& app, UpgradeOptions& options)
{
    app.add_flag("--upgrade-refuse", options.refuse, "Upgrade: refuse every package with status 1");
    app.add_option("--upgrade-status", options.status, "Upgrade: status answered for a package not refused")
        ->capture_default_str();
    app.add_flag("--upgrade-no-ack", options.noAcknowledgement,
                 "Fault: never acknowledge an upgrade header (hold the connection)");
    app.add_flag("--upgrade-no-reply", options.noReply, "Fault: close after the package data without a final reply");
    app.add_flag("--upgrade-bad-reply", options.replyWithoutAtSigns, "Fault: final reply without at-signs");
    app.add_option("--upgrade-slow-ms", options.slowMs, "Fault: pause this many ms before each read of 1280 package bytes")
        ->check(CLI::Range(0, 60000))
        ->capture_default_str();
    app.add_option("--upgrade-fault", options.fault,
                   "Fault: in the middle of the package, reset the connection, stall (stop reading, hold it), or "
                   "send garbage back")
        ->transform(CLI::CheckedTransformer(std::map<std::string, UpgradeFault>{{"reset", UpgradeFault::kReset},
                                                                                {"stall", UpgradeFault::kStall},
                                                                                {"garbage", UpgradeFault::kGarbage}}));
    app.add_option("--upgrade-fault-at", options.faultAt, "Fault: package bytes read before --upgrade-fault strikes")
        ->capture_default_str();
    app.add_option("--upgrade-flash-ms", options.flashMs,
                   "Upgrade: take this many ms to flash a package received whole before the final reply")
        ->check(CLI::Range(0, 600000))
        ->capture_default_str();
}

void ServeUpgrade(SocketHandle& connection, std::string received, Fleet& fleet, std::size_t device,
                  const UpgradeOptions& options, std::ostream& log)
{
    (void)fleet;
    NativeSocket fd = connection.Get();
    std::size_t headerLength = 0;
    std::optional<std::uint32_t> size;
    if (ReadHeader(fd, received))
        size = ParseHeader(received, headerLength);
    if (!size) {
        if (options.verbose)
            Log(log, "upgrade device " + std::to_string(device + 1) + " bad header");
        return;
    }
    if (options.noAcknowledgement) {
        // Hold the connection until the sender gives up or the simulator stops.
        if (options.verbose)
            Log(log, "upgrade device " + std::to_string(device + 1) + " size=" + std::to_string(*size) +
                         " not acknowledged");
        // Reading on, rather than just waiting, is how the sender's close gets noticed.
        Discard(fd);
        return;
    }
    if (!SendAll(fd, kAcknowledgement))
        return;

    Received got;
    // Package bytes that came along with the header are counted first, but no more than announced.
    Take(got, received.data() + headerLength, std::min<std::size_t>(received.size() - headerLength, *size));
    std::size_t chunk = options.slowMs > 0 ? kSlowReadBytes : kReadBytes;
    std::vector<char> buffer(chunk);
    UpgradeFault fault = options.fault;
    // Carries out the fault; true means the connection is finished. Garbage is the exception: it
    // clears the fault so that it strikes once, and the upgrade goes on unless sending failed.
    auto strike = [&]() {
        if (options.verbose)
            Log(log, Describe(device, got, *size) + " fault");
        switch (fault) {
        case UpgradeFault::kReset:
            ResetOnClose(fd);
            return true;
        case UpgradeFault::kStall:
            HoldUnread(fd);
            return true;
        case UpgradeFault::kGarbage:
            fault = UpgradeFault::kNone;
            return !SendAll(fd, kGarbage);
        case UpgradeFault::kNone:
            break;
        }
        return false;
    };
    for (;;) {
        // Stands before the test for completion, so a fault set exactly at the package's size
        // still strikes. One set beyond it never does.
        if (fault != UpgradeFault::kNone && got.bytes >= options.faultAt && strike())
            return;
        if (got.bytes >= *size)
            break;
        if (options.slowMs > 0 && !PauseBeforeRead(fd, options.slowMs))
            break;
        // Reads stop at the fault's position so that it strikes on the exact byte. With a size of
        // 200000, a fault at 100000 and full reads of 65536, the second read asks for 34464.
        std::uint64_t until = fault != UpgradeFault::kNone ? std::min<std::uint64_t>(*size, options.faultAt) : *size;
        if (until <= got.bytes)
            until = *size;
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, until - got.bytes));
        std::size_t n = ReadSome(fd, buffer.data(), want);
        // Zero means the stream is over, so `want` must never be zero itself. The loop is left
        // with fewer bytes than announced, which the next test reports.
        if (n == 0)
            break;
        Take(got, buffer.data(), n);
    }
    if (got.bytes < *size) {
        if (options.verbose)
            Log(log, Describe(device, got, *size) + " incomplete");
        return;
    }

    // Flashing: the sender waits for the verdict with the connection open.
    if (options.flashMs > 0 && !PauseBeforeRead(fd, options.flashMs)) {
        if (options.verbose)
            Log(log, Describe(device, got, *size) + " cut while flashing");
        return;
    }
    std::string reply;
    // The reply without at-signs wins over having no reply when both are set. An empty `reply`
    // stands for closing without a word.
    if (options.replyWithoutAtSigns) {
        reply = kReplyWithoutAtSigns;
    } else if (!options.noReply) {
        // A package is refused by option or by its beginning, and status 1 then overrides the
        // configured one. One shorter than the marker can't match it.
        bool refused = options.refuse || got.head == kRefusedPackageMarker;
        reply = "@" + std::to_string(refused ? 1 : options.status) + "@";
    }
    if (options.verbose)
        Log(log, Describe(device, got, *size) + (reply.empty() ? " no-reply" : " reply=" + reply.substr(0, reply.find('\n'))));
    if (!reply.empty())
        SendAll(fd, reply);
}

} // namespace trelvik::sim

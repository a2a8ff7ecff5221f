// trelvik-device: one or many simulated network video devices in one process.
#include "discovery/device_record.h"
#include "platform/ipv4.h"
#include "platform/program_version.h"
#include "sim/device_server.h"
#include "sim/discovery_responder.h"
#include "sim/fleet.h"
#include "sim/onvif_responder.h"
#include "sim/connection_io.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace trelvik;
using namespace trelvik::sim;

namespace {

// Written by the signal handler and polled by the loop in main. A handler may portably store only
// to a volatile sig_atomic_t or a lock-free atomic, so the shutdown itself happens in main after
// the loop sees the flag.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Holds the fleet's command-line values until BuildFleet turns them into devices. The initial
// values double as the defaults that capture_default_str puts in the help text, so changing one
// here changes both. The counts `count`, `unlisted` and `onvif` add up; none is a share of
// another.
struct FleetOptions {
    std::size_t count = 1;
    std::string baseIp = "127.0.1.1";
    std::string macBase = "00:1A:2B:00:00:01";
    std::vector<std::string> types{"IPCAMERA"};
    std::string model;
    // Left at 0, this stays 0 in each device record unless noHttp is set, in which case BuildFleet
    // reports 80.
    int httpPort = 0;
    bool noHttp = false;
    int rtspPort = 554;
    int channels = 1;
    int dvsType = 0;
    // A choice, not the bytes sent: BuildFleet maps "search" to kRequestMagic and any other text
    // to kReplyMagic.
    std::string magic = "tessaramond";
    std::size_t unlisted = 0;
    std::size_t onvif = 0;
    std::string firmware = "V2.4.1 build 20261103";
    // Sample P2P settings; "{mac}" in the ID becomes the device's MAC as 12 hex digits.
    std::string p2pId = "TRV{mac}";
    std::string p2pPassword = "trv-2026";
    std::string p2pServer = "p2p.trelvik.test";
};

// Returns false and leaves `mac` untouched unless all six fields convert. Each field takes at most
// two characters, so "0:1a:2b:0:0:1" reads the same as its zero-padded form.
bool ParseMac(const std::string& text, std::array<uint8_t, 6>& mac)
{
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(b[i]);
    return true;
}

// Adds `n` to the MAC taken as one big-endian number, from the last byte upwards. With
// 00:1A:2B:00:00:FF and n = 1, the last byte sums to 256 and is stored as 00, the carry makes n 1
// again, and the next byte becomes 01, giving 00:1A:2B:00:01:00. A carry out of the first byte is
// dropped, so the count wraps.
std::array<uint8_t, 6> AddToMac(std::array<uint8_t, 6> mac, std::size_t n)
{
    for (int i = 5; i >= 0 && n > 0; --i) {
        std::size_t sum = mac[i] + (n & 0xFF);
        mac[i] = static_cast<uint8_t>(sum);
        // The unused higher bytes of `n` and the carry of this byte together form what the next
        // byte up must take.
        n = (n >> 8) + (sum >> 8);
    }
    return mac;
}

// Replaces each "{mac}" in the pattern; a pattern without it gives every device the same ID. With
// the default pattern and MAC 00:1A:2B:00:00:01 the result is TRV001A2B000001.
std::string P2pIdFor(const std::string& pattern, const std::array<uint8_t, 6>& mac)
{
    char hex[13];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    std::string id = pattern;
    // The search resumes 12 characters on, just past the digits put in place of the 5-character
    // marker.
    for (std::size_t at = id.find("{mac}"); at != std::string::npos; at = id.find("{mac}", at + 12))
        id.replace(at, 5, hex);
    return id;
}

// Makes names such as TRV-IPCAMERA-001. The number keeps three digits by wrapping, so index 1000
// gives 000 and 1001 gives 001 again; snprintf cuts an overlong type to fit the buffer.
std::string DefaultModel(const std::string& type, std::size_t index)
{
    char model[64];
    std::snprintf(model, sizeof model, "TRV-%s-%03zu", type.c_str(), index % 1000);
    return model;
}

// Appends the devices in a fixed order: listed ones first, then unlisted, then ONVIF cameras.
// Every check comes before the loop, so a false return leaves the fleet as it was and `error`
// names the option at fault.
bool BuildFleet(const FleetOptions& options, Fleet& fleet, std::string& error)
{
    std::optional<uint32_t> base = ParseIpv4Strict(options.baseIp);
    std::array<uint8_t, 6> macBase{};
    if (!base) {
        error = "--base-ip is not a dotted IPv4 address: " + options.baseIp;
        return false;
    }
    if (!ParseMac(options.macBase, macBase)) {
        error = "--mac-base is not a MAC address: " + options.macBase;
        return false;
    }
    // The device joins the three values with ':' in its reply: a colon in one of
    // them would make a reply that no longer splits into three.
    for (const auto& [name, value] : {std::pair{"--p2p-id", &options.p2pId}, std::pair{"--p2p-password", &options.p2pPassword},
                                      std::pair{"--p2p-server", &options.p2pServer}}) {
        // Checking the pattern before "{mac}" is expanded is enough, because the expansion adds
        // only hex digits.
        if (value->find(':') != std::string::npos) {
            error = std::string(name) + " must not hold ':': " + *value;
            return false;
        }
    }
    // One index runs over all three groups, so addresses and MACs continue from one group to the
    // next. With count 2, unlisted 1 and onvif 1, indexes 0 and 1 are listed, 2 is the ENCODER and
    // 3 is the ONVIF camera.
    std::size_t total = options.count + options.unlisted + options.onvif;
    std::vector<uint32_t> addresses = FleetAddresses(*base, total);
    for (std::size_t i = 0; i < total; ++i) {
        SimDevice device;
        bool listed = i < options.count;
        bool onvif = i >= options.count + options.unlisted;
        device.listed = listed || onvif;
        // Types are dealt out by remainder: with types A and B and a count of 3, the devices get
        // A, B, A.
        device.devType = listed ? options.types[i % options.types.size()] : "ENCODER";
        // ONVIF cameras of another maker: they answer Probes, never the family's search.
        device.family = !onvif;
        device.onvif = onvif;
        if (onvif) {
            char name[32];
            // Numbering starts at 1 within the ONVIF group: with count 2 and unlisted 1, index 3
            // gives 3 - 2 - 1 + 1, which is "Cam 1".
            std::snprintf(name, sizeof name, "Cam %zu", i - options.count - options.unlisted + 1);
            device.onvifName = name;
            device.devType = "ONVIF";
        }
        device.ip = FormatDottedIp(addresses[i]);
        // Must come before the checksum and the P2P ID below, since both are made from this
        // device's own MAC and not from the base.
        device.mac = AddToMac(macBase, i);
        device.macCrc = SimMacCrc(device.mac);
        // Reads devType, so it has to follow the ONVIF branch that may replace it. Passing i + 1
        // makes the first device number 001, matching the "device 1" line that main prints.
        device.model = options.model.empty() ? DefaultModel(device.devType, i + 1) : options.model;
        // A port given together with --no-http is still reported as given; only the 0 that asks
        // for a free port is replaced, as no port is opened to supply a real number.
        device.httpPort = options.noHttp && options.httpPort == 0 ? 80 : static_cast<uint32_t>(options.httpPort);
        device.rtspPort = static_cast<uint32_t>(options.rtspPort);
        // The narrowing here and for dvsType loses nothing for command-line values, because both
        // options are limited to 0..255 when parsed.
        device.channels = static_cast<uint8_t>(options.channels);
        device.dvsType = static_cast<uint8_t>(options.dvsType);
        device.magic = options.magic == "search" ? std::string(kRequestMagic) : std::string(kReplyMagic);
        device.firmwareVersion = options.firmware;
        device.p2pId = P2pIdFor(options.p2pId, device.mac);
        device.p2pPassword = options.p2pPassword;
        device.p2pServer = options.p2pServer;
        fleet.devices.push_back(std::move(device));
    }
    return true;
}

} // namespace

// Runs in a strict order: parse, build the fleet, open the sockets, print the devices and "ready",
// start the server, then drive the UDP responders from this thread until a signal arrives. Bad
// option values found after parsing end with 2, a socket that can't be opened with 1.
int main(int argc, char** argv)
{
    CLI::App app{"trelvik-device: simulated network video devices that answer searches, set-network "
                 "requests, web commands and upgrades. Prints one line per device, then \"ready\"."};
    FleetOptions fleetOptions;
    ResponderOptions responderOptions;
    ServerOptions serverOptions;
    // The options fill plain integers, which become chrono durations only after parsing has given
    // them their values.
    int delayMs = 0, randomDelayMs = 0, spreadMs = 0;
    app.set_version_flag("--version", VersionLine("trelvik-device"));

    app.add_option("--count", fleetOptions.count, "Number of devices")->capture_default_str();
    app.add_option("--base-ip", fleetOptions.baseIp, "Address of the first device; the others follow")
        ->capture_default_str();
    app.add_option("--mac-base", fleetOptions.macBase, "MAC of the first device; the others count up")
        ->capture_default_str();
    // Types given on the command line replace the default list; they are not added to it.
    app.add_option("--type", fleetOptions.types, "Device type text; several are dealt out in turn")
        ->capture_default_str();
    app.add_option("--model", fleetOptions.model, "Model text (default: made from type and number)");
    app.add_option("--http-port", fleetOptions.httpPort, "HTTP port of every device; 0 picks a free one each")
        ->capture_default_str();
    app.add_flag("--no-http", fleetOptions.noHttp, "Serve no TCP port (devices report --http-port, or 80)");
    app.add_option("--rtsp-port", fleetOptions.rtspPort, "RTSP port reported")->capture_default_str();
    app.add_option("--channels", fleetOptions.channels, "Channel count reported")->check(CLI::Range(0, 255))
        ->capture_default_str();
    app.add_option("--dvs-type", fleetOptions.dvsType, "DVS type byte reported")->check(CLI::Range(0, 255))
        ->capture_default_str();
    app.add_option("--magic", fleetOptions.magic, "Reply magic")->check(CLI::IsMember({"tessaramond", "search"}))
        ->capture_default_str();
    app.add_option("--firmware", fleetOptions.firmware, "Firmware version text")->capture_default_str();
    app.add_option("--p2p-id", fleetOptions.p2pId, "P2P device ID of every device; {mac} becomes its MAC in hex")
        ->capture_default_str();
    app.add_option("--p2p-password", fleetOptions.p2pPassword, "P2P password of every device")->capture_default_str();
    app.add_option("--p2p-server", fleetOptions.p2pServer, "P2P server of every device")->capture_default_str();
    app.add_option("--port", responderOptions.port, "UDP discovery port")->capture_default_str();
    app.add_option("--unlisted", fleetOptions.unlisted, "Extra devices whose type (ENCODER) is not listed")
        ->capture_default_str();
    app.add_option("--onvif", fleetOptions.onvif,
                   "Extra ONVIF cameras of another maker: they answer WS-Discovery Probes on UDP 3702, not the "
                   "family's search")
        ->capture_default_str();
    app.add_option("--delay-ms", delayMs, "Fault: delay every reply by this many ms")->capture_default_str();
    app.add_option("--random-delay-ms", randomDelayMs, "Fault: delay every reply by a random time up to this")
        ->capture_default_str();
    app.add_option("--spread-ms", spreadMs,
                   "Send the fleet's replies to each search evenly over this many ms (a steady stream)")
        ->check(CLI::Range(0, 60000))
        ->capture_default_str();
    app.add_flag("--reply-from-default", responderOptions.replyFromDefault,
                 "Fault: answer searches from the address the system picks, not from each device's own");
    app.add_flag("--malformed", responderOptions.malformed, "Fault: send a datagram with a broken magic before each reply");
    app.add_flag("--oversized", responderOptions.oversized, "Fault: send a 400-byte datagram before each reply");
    app.add_option("--seed", responderOptions.seed,
                   "Seed of the random delays and of the order the devices answer each search in")
        ->capture_default_str();
    app.add_flag("--refuse-connections", serverOptions.refuseConnections, "Fault: listen on no TCP port");
    app.add_flag("-v,--verbose", responderOptions.verbose, "Log every request");
    bool listenAny = false;
    std::vector<std::string> listenInterfaces;
    // Loaded from the option's current default before it is registered, because the value is shown
    // in the help and written back after parsing even when the option was not given.
    long long idleTimeoutMs = serverOptions.idleTimeout.count();
    auto* any = app.add_flag("--listen-any", listenAny,
                             "Answer requests from every interface (by default only those that arrive on loopback)");
    app.add_option("--listen-interface", listenInterfaces,
                   "Answer only requests that arrive on these interfaces (name or address; repeatable)")
        ->excludes(any);
    app.add_option("--idle-timeout-ms", idleTimeoutMs, "Close a TCP connection silent this long")
        ->check(CLI::Range(1LL, 3600000LL))
        ->capture_default_str();
    app.add_option("--max-connections", serverOptions.maxConnections, "TCP connections served at once")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    AddHttpOptions(app, serverOptions.http);
    AddUpgradeOptions(app, serverOptions.upgrade);
    AddOnvifOptions(app, serverOptions.onvif);
    // Returns from main on a bad option and also on --help or --version, before any socket is
    // opened.
    CLI11_PARSE(app, argc, argv);

    responderOptions.fixedDelay = std::chrono::milliseconds(delayMs);
    responderOptions.randomDelayBound = std::chrono::milliseconds(randomDelayMs);
    responderOptions.spread = std::chrono::milliseconds(spreadMs);
    // The single --verbose flag is bound to the discovery options and copied from there to each
    // other part, which can only be done once parsing is over.
    serverOptions.verbose = responderOptions.verbose;
    serverOptions.http.verbose = responderOptions.verbose;
    serverOptions.upgrade.verbose = responderOptions.verbose;
    serverOptions.onvif.verbose = responderOptions.verbose;
    // Only ever turns refusal on, so --refuse-connections keeps its effect without --no-http.
    if (fleetOptions.noHttp)
        serverOptions.refuseConnections = true;
    serverOptions.idleTimeout = std::chrono::milliseconds(idleTimeoutMs);
    {
        std::string why;
        // One filter is made and given to the TCP server and the responders, so all of them follow
        // the same rule on which interfaces may reach the fleet.
        std::optional<ArrivalFilter> arrivals = ArrivalFilter::Make(listenAny, listenInterfaces, why);
        if (!arrivals) {
            std::cerr << "trelvik-device: " << why << "\n";
            return 2;
        }
        responderOptions.arrivals = arrivals;
        serverOptions.arrivals = arrivals;
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    IgnoreBrokenPipes();
    RaiseFileLimit();

    // Declared before the server and the responders so that it is destroyed after them;
    // OnvifResponder keeps a reference to it.
    Fleet fleet;
    std::string error;
    if (!BuildFleet(fleetOptions, fleet, error)) {
        std::cerr << "trelvik-device: " << error << "\n";
        return 2;
    }
    DeviceServer server(fleet, serverOptions, std::cout);
    if (!server.Listen(error)) {
        std::cerr << "trelvik-device: " << error << "\n";
        return 1;
    }
    DiscoveryResponder responder(fleet, responderOptions, std::cout);
    if (!responder.Open(error)) {
        std::cerr << "trelvik-device: " << error << "\n";
        return 1;
    }
    // Stays empty when no ONVIF camera was asked for, so a plain fleet needs no WS-Discovery port
    // and can start where that port is taken.
    std::optional<OnvifResponder> onvif;
    if (fleetOptions.onvif > 0) {
        OnvifResponderOptions onvifOptions;
        onvifOptions.verbose = responderOptions.verbose;
        onvifOptions.seed = responderOptions.seed;
        onvifOptions.arrivals = responderOptions.arrivals;
        onvif.emplace(fleet, onvifOptions, std::cout);
        if (!onvif->Open(error)) {
            std::cerr << "trelvik-device: " << error << "\n";
            return 1;
        }
    }
    {
        // The lock covers the whole listing, and the inner block releases it before the server
        // starts.
        std::lock_guard guard(fleet.lock);
        for (std::size_t i = 0; i < fleet.devices.size(); ++i) {
            const SimDevice& d = fleet.devices[i];
            std::cout << "device " << i + 1 << " ip=" << d.ip << " mac=" << FormatMac(d.mac.data())
                      << " crc=" << int(d.macCrc) << " type=" << d.devType << " http=" << d.httpPort;
            if (d.onvif)
                std::cout << " onvif-name=\"" << d.onvifName << "\"";
            std::cout << "\n";
        }
    }
    // Printed only once every socket has opened, so a script can wait for this line. std::endl
    // also flushes the device lines above it, which would otherwise sit in the buffer when the
    // output is a pipe.
    std::cout << "ready" << std::endl;
    server.Start();

    while (!g_stop) {
        // The 200 ms starting value bounds the sleep, so a stop request is noticed even if the
        // signal does not interrupt the wait. The ONVIF responder can only shorten the result:
        // with 120 ms from the first and a match due in 30 ms, the wait is 30 ms.
        auto wait = responder.TimeToNextDue(std::chrono::milliseconds(200));
        if (onvif)
            wait = onvif->TimeToNextDue(wait);
        bool familyReady = false, onvifReady = false;
        if (WaitEitherReadable(responder.Fd(), onvif ? onvif->Fd() : kNoSocket, wait, familyReady, onvifReady) > 0) {
            if (familyReady)
                responder.OnReadable();
            if (onvif && onvifReady)
                onvif->OnReadable();
        }
        // Runs on each pass, not just after a datagram, because a wait that simply ran out usually
        // means a delayed reply has come due.
        responder.SendDue();
        if (onvif)
            onvif->SendDue();
    }
    server.Stop();
    return 0;
}

#pragma once
// A hostile WS-Discovery host for the load runs: it hears the first Probe of a
// search and then sends large ProbeMatches that answer it to the Probe's source
// port at a steady rate. Each datagram declares one namespace URI that fills it and
// names it in every Types item of every ProbeMatch, the costliest shape for a reader
// that resolves QNames. Used only inside a network namespace of the caller's own.
#include "discovery/ws_discovery.h"
#include "platform/socket_handle.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trelvik::test {

struct ProbeMatchFloodOptions {
    uint32_t sendAddress = 0x7F424242;    // 127.66.66.66: where the flood comes from
    double ratePerSecond = 200;
    std::chrono::milliseconds length{8000}; // from the first Probe heard
    std::size_t datagramBytes = 65507;
};

// A ProbeMatches of `bytes` bytes (at least about 2 KiB) answering `relatesTo`:
// eight matches of eight Types each, all in one long namespace, each match a camera
// of its own (`serial` numbers them) whose XAddr names a 10.66.x.y address as text.
std::string BuildFloodProbeMatches(const std::string& relatesTo, uint64_t serial, std::size_t bytes);

class ProbeMatchFlooder {
public:
    explicit ProbeMatchFlooder(ProbeMatchFloodOptions options = {});
    ~ProbeMatchFlooder();
    ProbeMatchFlooder(const ProbeMatchFlooder&) = delete;
    ProbeMatchFlooder& operator=(const ProbeMatchFlooder&) = delete;

    // False when the flooder cannot read the wire (it needs CAP_NET_RAW) or send.
    bool Listening() const { return m_listening; }
    void Stop();
    uint64_t Sent() const { return m_sent; }
    bool HeardProbe() const { return m_heard; }

private:
    void Run();
    static std::optional<Probe> ReadProbe(const uint8_t* packet, std::size_t length, Ipv4Endpoint& from);

    ProbeMatchFloodOptions m_options;
    int m_raw = -1;
    SocketHandle m_send;
    bool m_listening = false;
    WakeEvent m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_heard{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

// Root only: moves this process into a network namespace of its own whose only
// interface is loopback, up, with multicast routed on it. Empty when done, else why not.
std::string EnterLoopbackNamespace();

// One run of a program to its end, measured from outside: wall time, the peak
// resident size the system reports for it, and its output.
struct MeasuredRun {
    int exitCode = -1;   // 128 + N after signal N; -1 when it did not end within the time-out
    double seconds = 0;  // from the start to its end (or to the kill)
    long peakKiB = 0;    // ru_maxrss of the process (setpriv execs the program in place)
    std::string out;
};

// Runs `argv` with `env` entries added ("NAME=value"), collecting its standard
// output (standard error goes to ours); kills it after `timeout`.
MeasuredRun RunMeasured(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        std::chrono::milliseconds timeout);

} // namespace trelvik::test

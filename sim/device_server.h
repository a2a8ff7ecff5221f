#pragma once

#include "platform/socket_handle.h"
#include "sim/arrival_filter.h"
#include "sim/fleet.h"
#include "sim/http_service.h"
#include "sim/onvif_service.h"
#include "sim/upgrade_service.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <condition_variable>
#include <cstdint>
#include <set>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace trelvik::sim {

struct ServerOptions {
    HttpOptions http;
    UpgradeOptions upgrade;
    OnvifServiceOptions onvif;
    bool refuseConnections = false; // listen nowhere, so connects are refused
    bool verbose = false;
    // Where connections may come from; loopback alone when not set.
    std::optional<ArrivalFilter> arrivals;
    // A connection silent this long is closed: waiting for its first bytes, and
    // for each read and write after them (the upgrade's own bound on each step).
    std::chrono::milliseconds idleTimeout{20000};
    // Connections served at once; more are closed as they come.
    std::size_t maxConnections = 64;
};

// The TCP side of every device: one listener on the device's HTTP port and one
// thread per connection. The first bytes tell a web request from an upgrade stream.
class DeviceServer {
public:
    DeviceServer(Fleet& fleet, ServerOptions options, std::ostream& log);
    ~DeviceServer();

    // Binds each device's listener (port 0 picks a free port, which the device then
    // reports). Returns false with `error` when a listener cannot be made.
    bool Listen(std::string& error);
    void Start();
    void Stop();

private:
    struct Listener {
        std::size_t device = 0;
        SocketHandle socket;
    };

    void AcceptLoop();
    void Serve(SocketHandle& connection, std::size_t device);

    Fleet& m_fleet;
    ServerOptions m_options;
    std::ostream& m_log;
    std::mutex m_logLock;
    std::vector<Listener> m_listeners;
    WakeEvent m_wake;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    // Connections being served; Stop shuts them down so that no worker outlives it.
    std::mutex m_workersLock;
    std::condition_variable m_workersDone;
    std::set<NativeSocket> m_active;
    std::size_t m_workerCount = 0;
};

} // namespace trelvik::sim

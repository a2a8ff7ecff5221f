#include "sim/device_server.h"

#include "platform/ipv4.h"
#include "sim/connection_io.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace trelvik::sim {

namespace {

constexpr int kListenBacklog = 64;
constexpr std::size_t kDispatchBytes = 4; // "GET ", "POST" or "CMD:"

SocketHandle OpenListener(uint32_t address, uint16_t port)
{
    return OpenTcpListener(address, port, kListenBacklog);
}

} // namespace

DeviceServer::DeviceServer(Fleet& fleet, ServerOptions options, std::ostream& log)
    : m_fleet(fleet), m_options(std::move(options)), m_log(log)
{
}

DeviceServer::~DeviceServer()
{
    Stop();
}

bool DeviceServer::Listen(std::string& error)
{
    if (m_options.refuseConnections)
        return true;
    if (!m_options.arrivals) {
        m_options.arrivals = ArrivalFilter::Make(false, {}, error);
        if (!m_options.arrivals)
            return false;
    }
    std::lock_guard guard(m_fleet.lock);
    for (std::size_t i = 0; i < m_fleet.devices.size(); ++i) {
        SimDevice& device = m_fleet.devices[i];
        uint32_t address = ParseIpv4Strict(device.ip).value_or(0);
        auto port = static_cast<uint16_t>(device.httpPort);
        // The device's own address where this host has it, else every address.
        SocketHandle socket = OpenListener(address, port);
        if (!socket.IsValid())
            socket = OpenListener(0, port);
        if (!socket.IsValid()) {
            error = "cannot listen on " + device.ip + ":" + std::to_string(port) + ": " + LastSocketErrorText();
            return false;
        }
        Ipv4Endpoint bound;
        if (GetBoundEndpoint(socket, bound))
            device.httpPort = bound.port;
        m_listeners.push_back({i, std::move(socket)});
    }
    return true;
}

void DeviceServer::Start()
{
    if (!m_listeners.empty())
        m_acceptThread = std::thread([this] { AcceptLoop(); });
}

void DeviceServer::Stop()
{
    if (m_stop.exchange(true))
        return;
    m_wake.Signal();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::unique_lock lock(m_workersLock);
    for (NativeSocket fd : m_active)
        ShutdownConnection(fd);
    m_workersDone.wait(lock, [this] { return m_workerCount == 0; });
}

void DeviceServer::AcceptLoop()
{
    std::vector<NativeSocket> fds;
    for (const Listener& listener : m_listeners)
        fds.push_back(listener.socket.Get());
    std::vector<bool> ready;
    while (!m_stop) {
        if (WaitReadable(fds, m_wake, std::chrono::milliseconds(200), ready) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!ready[i])
                continue;
            SocketHandle connection(AcceptConnection(fds[i]));
            if (!connection.IsValid())
                continue;
            Ipv4Endpoint local;
            if (!GetBoundEndpoint(connection, local) || !m_options.arrivals->AllowsLocalAddress(local.address)) {
                if (m_options.verbose) {
                    std::lock_guard guard(m_logLock);
                    m_log << "connection to " << FormatDottedIp(local.address) << " ignored" << std::endl;
                }
                continue; // closed unanswered
            }
            std::size_t device = m_listeners[i].device;
            {
                std::lock_guard guard(m_workersLock);
                if (m_workerCount >= m_options.maxConnections)
                    continue; // closed: one thread per connection, and only so many
                m_active.insert(connection.Get());
                ++m_workerCount;
            }
            std::thread([this, device, c = std::move(connection)]() mutable {
                Serve(c, device);
                std::lock_guard guard(m_workersLock);
                m_active.erase(c.Get());
                c.Close();
                --m_workerCount;
                m_workersDone.notify_all();
            }).detach();
        }
    }
}

void DeviceServer::Serve(SocketHandle& connection, std::size_t device)
{
    // Wait for the peer's first bytes, but never past a stop request nor the idle time-out.
    SetReceiveTimeout(connection.Get(), std::chrono::milliseconds(200));
    std::string received;
    char buffer[1024];
    auto silentUntil = std::chrono::steady_clock::now() + m_options.idleTimeout;
    while (received.size() < kDispatchBytes && !m_stop) {
        if (std::chrono::steady_clock::now() >= silentUntil)
            return;
        bool again = false;
        std::ptrdiff_t got = ReceiveOnce(connection.Get(), buffer, sizeof buffer, again);
        if (got == 0)
            return;
        if (got < 0) {
            if (again)
                continue;
            return;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    if (m_stop)
        return;
    // From here each read and write of the services is bounded: a peer that goes
    // silent ends its connection, as the real devices' do.
    auto idle = std::max(std::chrono::milliseconds(1), m_options.idleTimeout);
    SetReceiveTimeout(connection.Get(), idle);
    SetSendTimeout(connection.Get(), idle);
    bool camera = false;
    {
        std::lock_guard guard(m_fleet.lock);
        camera = m_fleet.devices[device].onvif;
    }
    if (camera && (received.starts_with("GET ") || received.starts_with("POST")))
        ServeOnvif(connection, std::move(received), m_fleet, device, m_options.onvif, m_log);
    else if (received.starts_with("GET "))
        ServeHttp(connection, std::move(received), m_fleet, device, m_options.http, m_log);
    else if (received.starts_with("CMD:"))
        ServeUpgrade(connection, std::move(received), m_fleet, device, m_options.upgrade, m_log);
}

} // namespace trelvik::sim

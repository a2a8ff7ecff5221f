#pragma once

// A stand-in device for the HTTP client tests: one TCP listener on loopback that
// takes one connection, keeps what the client sent and answers from a script.

#include "tests/support/test_time.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trelvik::test {

struct DeviceScript {
    bool readRequest = true;          // wait for the request's empty line before answering
    std::vector<std::string> pieces;  // sent one send() each, in order
    enum class End { kClose, kHoldOpen, kTrickle } end = End::kClose;
};

class ScriptedDevice {
public:
    explicit ScriptedDevice(DeviceScript script, uint32_t address = INADDR_LOOPBACK, uint16_t port = 0)
        : m_script(std::move(script))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listener, 4) != 0) {
            m_bindError = errno;
            return;
        }
        socklen_t len = sizeof sa;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { Run(); });
    }

    ~ScriptedDevice()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    bool Listening() const { return m_port != 0; }
    int BindError() const { return m_bindError; }
    uint16_t Port() const { return m_port; }

    // What the client sent, once the device is done with the connection.
    std::string Received()
    {
        std::unique_lock lock(m_lock);
        m_doneSignal.wait_for(lock, test::Patience(), [this] { return m_done; });
        return m_received;
    }

private:
    // Waits in short steps so that the destructor can always end the thread.
    bool WaitReadable(int fd)
    {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void Run()
    {
        if (WaitReadable(m_listener)) {
            int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection >= 0) {
                Serve(connection);
                ::close(connection);
            }
        }
        std::lock_guard guard(m_lock);
        m_done = true;
        m_doneSignal.notify_all();
    }

    void Serve(int connection)
    {
        std::string received;
        char buffer[2048];
        while (m_script.readRequest && received.find("\r\n\r\n") == std::string::npos && WaitReadable(connection)) {
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard guard(m_lock);
            m_received = received;
        }
        for (const std::string& piece : m_script.pieces)
            ::send(connection, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (m_script.end == DeviceScript::End::kClose)
            return;
        // Hold the connection until the client closes it; trickle one byte a step.
        while (!m_stop) {
            pollfd p{connection, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && ::recv(connection, buffer, sizeof buffer, 0) <= 0)
                return;
            if (m_script.end == DeviceScript::End::kTrickle &&
                ::send(connection, "x", 1, MSG_NOSIGNAL) != 1)
                return;
        }
    }

    DeviceScript m_script;
    int m_listener = -1;
    int m_bindError = 0;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_doneSignal;
    bool m_done = false;
    std::string m_received;
};

} // namespace trelvik::test

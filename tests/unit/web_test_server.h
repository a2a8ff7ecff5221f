#pragma once

// A stand-in device for the HTTP client tests: one TCP listener on loopback that
// takes one connection, keeps what the client sent and answers from a script.

#include "tests/support/test_sockets.h"
#include "tests/support/test_time.h"

#include <atomic>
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
    explicit ScriptedDevice(DeviceScript script, uint32_t address = kLoopbackAddress, uint16_t port = 0)
        : m_script(std::move(script))
    {
        m_listener = OpenTestTcp(address, port, 4, m_bindError);
        if (!m_listener.IsValid())
            return;
        m_port = BoundPort(m_listener);
        m_thread = std::thread([this] { Run(); });
    }

    ~ScriptedDevice()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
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
    bool WaitReadable(NativeSocket fd)
    {
        while (!m_stop)
            if (test::WaitReadable(fd, std::chrono::milliseconds(20)))
                return true;
        return false;
    }

    void Run()
    {
        if (WaitReadable(m_listener.Get())) {
            SocketHandle connection = TakeConnection(m_listener);
            if (connection.IsValid())
                Serve(connection.Get());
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
            std::ptrdiff_t got = ReceiveBytes(connection, buffer, sizeof buffer);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard guard(m_lock);
            m_received = received;
        }
        for (const std::string& piece : m_script.pieces)
            SendBytes(connection, piece);
        if (m_script.end == DeviceScript::End::kClose)
            return;
        // Hold the connection until the client closes it; trickle one byte a step.
        while (!m_stop) {
            if (test::WaitReadable(connection, std::chrono::milliseconds(20)) &&
                ReceiveBytes(connection, buffer, sizeof buffer) <= 0)
                return;
            if (m_script.end == DeviceScript::End::kTrickle && !SendBytes(connection, "x"))
                return;
        }
    }

    DeviceScript m_script;
    SocketHandle m_listener;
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

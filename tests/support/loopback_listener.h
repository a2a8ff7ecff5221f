#pragma once
// A TCP listener on 127.0.0.1, port chosen by the system, that counts the
// connections that reached it (proof that a refused command connected nowhere),
// or holds them open without a word, as a device that never answers.

#include "tests/support/test_sockets.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace trelvik::test {

class LoopbackListener {
public:
    LoopbackListener()
    {
        int error = 0;
        m_socket = OpenTestTcp(kLoopbackAddress, 0, 16, error);
        m_port = BoundPort(m_socket);
        m_ok = m_socket.IsValid() && m_port != 0;
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool Ok() const { return m_ok; }
    std::string Port() const { return std::to_string(m_port); }
    uint16_t PortNumber() const { return m_port; }

    // Connections queued so far; each is taken and closed.
    int Accepted()
    {
        int count = 0;
        while (TakeConnection(m_socket).IsValid())
            ++count;
        return count;
    }

    // Takes connections and keeps them open until `count` are held or `patience`
    // passed; with `count` 0, takes those already waiting.
    void Hold(std::size_t count = 0, std::chrono::milliseconds patience = std::chrono::minutes(1))
    {
        auto end = std::chrono::steady_clock::now() + patience;
        for (;;) {
            for (SocketHandle taken; (taken = TakeConnection(m_socket)).IsValid();)
                m_held.push_back(std::move(taken));
            if (m_held.size() >= count || std::chrono::steady_clock::now() > end)
                return;
            WaitReadable(m_socket.Get(), std::chrono::milliseconds(100));
        }
    }
    std::size_t Held() const { return m_held.size(); }

private:
    SocketHandle m_socket;
    bool m_ok = false;
    uint16_t m_port = 0;
    std::vector<SocketHandle> m_held;
};

} // namespace trelvik::test

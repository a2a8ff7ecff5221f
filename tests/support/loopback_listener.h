#pragma once
// A TCP listener on 127.0.0.1, port chosen by the system, that counts the
// connections that reached it (proof that a refused command connected nowhere),
// or holds them open without a word, as a device that never answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace trelvik::test {

class LoopbackListener {
public:
    LoopbackListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(m_fd, 16) == 0 &&
               ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
        m_port = ntohs(sa.sin_port);
    }
    ~LoopbackListener()
    {
        for (int fd : m_held)
            ::close(fd);
        ::close(m_fd);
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
        for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count)
            ::close(fd);
        return count;
    }

    // Takes connections and keeps them open until `count` are held or `patience`
    // passed; with `count` 0, takes those already waiting.
    void Hold(std::size_t count = 0, std::chrono::milliseconds patience = std::chrono::minutes(1))
    {
        auto end = std::chrono::steady_clock::now() + patience;
        for (;;) {
            for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                m_held.push_back(fd);
            if (m_held.size() >= count || std::chrono::steady_clock::now() > end)
                return;
            pollfd pfd{m_fd, POLLIN, 0};
            ::poll(&pfd, 1, 100);
        }
    }
    std::size_t Held() const { return m_held.size(); }

private:
    int m_fd = -1;
    bool m_ok = false;
    uint16_t m_port = 0;
    std::vector<int> m_held;
};

} // namespace trelvik::test

#pragma once
// A TCP listener on 127.0.0.1, port chosen by the system, that counts the
// connections that reached it: proof that a refused command connected nowhere.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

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
    ~LoopbackListener() { ::close(m_fd); }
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

private:
    int m_fd = -1;
    bool m_ok = false;
    uint16_t m_port = 0;
};

} // namespace trelvik::test

#include "sim/connection_io.h"

#include <sys/socket.h>

#include <cerrno>

namespace trelvik::sim {

bool SendAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::size_t ReadSome(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        ssize_t got = ::recv(fd, buffer, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

} // namespace trelvik::sim

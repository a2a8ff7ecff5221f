#include "platform/tcp_stream.h"

#include "platform/socket_wait.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <climits>

namespace trelvik {

struct ResolvedAddressList::List {
    addrinfo* head = nullptr;
    ~List()
    {
        if (head)
            ::freeaddrinfo(head);
    }
};

ResolvedAddressList::ResolvedAddressList() = default;
ResolvedAddressList::~ResolvedAddressList() = default;
ResolvedAddressList::ResolvedAddressList(ResolvedAddressList&&) noexcept = default;
ResolvedAddressList& ResolvedAddressList::operator=(ResolvedAddressList&&) noexcept = default;

bool ResolvedAddressList::Resolve(const std::string& host, const std::string& service)
{
    Release();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* head = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &head) != 0 || head == nullptr) {
        if (head)
            ::freeaddrinfo(head);
        return false;
    }
    m_list = std::make_unique<List>();
    m_list->head = head;
    return true;
}

bool ResolvedAddressList::IsEmpty() const
{
    return !m_list || !m_list->head;
}

int ResolvedAddressList::FirstFamily() const
{
    return IsEmpty() ? -1 : m_list->head->ai_family;
}

void ResolvedAddressList::Release()
{
    m_list.reset();
}

namespace {

int ClampMs(std::chrono::milliseconds timeout)
{
    return static_cast<int>(std::clamp<long long>(timeout.count(), 1, INT_MAX));
}

bool SetTimeout(int fd, int option, std::chrono::milliseconds timeout)
{
    int ms = ClampMs(timeout);
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

bool SetNonBlocking(int fd, bool on)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

} // namespace

bool TcpStream::Open(int family, std::chrono::milliseconds sendTimeout, std::chrono::milliseconds receiveTimeout)
{
    m_socket = SocketHandle(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!m_socket.IsValid())
        return false;
    if (!SetTimeout(m_socket.Get(), SO_SNDTIMEO, sendTimeout) ||
        !SetTimeout(m_socket.Get(), SO_RCVTIMEO, receiveTimeout)) {
        m_socket.Close();
        return false;
    }
    return true;
}

bool TcpStream::Connect(const ResolvedAddressList& addresses, std::chrono::milliseconds timeout)
{
    if (!m_socket.IsValid() || addresses.IsEmpty())
        return false;
    const addrinfo* first = addresses.m_list->head;
    int fd = m_socket.Get();
    if (!SetNonBlocking(fd, true))
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ClampMs(timeout));
    if (::connect(fd, first->ai_addr, first->ai_addrlen) != 0 && FinishConnect(fd, errno, deadline) != 0)
        return false;
    return SetNonBlocking(fd, false);
}

std::ptrdiff_t TcpStream::SendOnce(std::span<const std::byte> data)
{
    return RetryInterrupted([&] { return ::send(m_socket.Get(), data.data(), data.size(), MSG_NOSIGNAL); });
}

std::ptrdiff_t TcpStream::ReceiveOnce(std::span<std::byte> buffer)
{
    return RetryInterrupted([&] { return ::recv(m_socket.Get(), buffer.data(), buffer.size(), 0); });
}

void TcpStream::Shutdown()
{
    if (!m_socket.IsValid())
        return;
    // The close that follows resets the connection: bytes still queued are not
    // delivered, and the peer learns at once that the stream was cut.
    linger cut{1, 0};
    ::setsockopt(m_socket.Get(), SOL_SOCKET, SO_LINGER, &cut, sizeof cut);
    ::shutdown(m_socket.Get(), SHUT_RDWR);
}

} // namespace trelvik

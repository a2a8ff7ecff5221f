#include "platform/tcp_stream.h"

#include "platform/socket_ops.h"
#include "platform/socket_system.h"
#include "platform/socket_wait.h"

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
    if (!sock::Start())
        return false;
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

std::chrono::milliseconds AtLeastOneMs(std::chrono::milliseconds timeout)
{
    return std::chrono::milliseconds(std::clamp<long long>(timeout.count(), 1, INT_MAX));
}

} // namespace

bool TcpStream::Open(int family, std::chrono::milliseconds sendTimeout, std::chrono::milliseconds receiveTimeout)
{
    m_socket = SocketHandle(sock::Open(family, SOCK_STREAM, IPPROTO_TCP));
    if (!m_socket.IsValid())
        return false;
    if (!sock::SetTimeout(m_socket.Get(), SO_SNDTIMEO, AtLeastOneMs(sendTimeout)) ||
        !sock::SetTimeout(m_socket.Get(), SO_RCVTIMEO, AtLeastOneMs(receiveTimeout))) {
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
    NativeSocket s = m_socket.Get();
    if (!sock::SetNonBlocking(s, true))
        return false;
    auto deadline = std::chrono::steady_clock::now() + AtLeastOneMs(timeout);
    int error = sock::Connect(s, first->ai_addr, first->ai_addrlen);
    if (error != 0 && FinishConnect(s, error, deadline) != 0)
        return false;
    return sock::SetNonBlocking(s, false);
}

std::ptrdiff_t TcpStream::SendOnce(std::span<const std::byte> data)
{
    return sock::Send(m_socket.Get(), data.data(), data.size());
}

std::ptrdiff_t TcpStream::ReceiveOnce(std::span<std::byte> buffer)
{
    return sock::Receive(m_socket.Get(), buffer.data(), buffer.size());
}

void TcpStream::Shutdown()
{
    if (!m_socket.IsValid())
        return;
    // The close that follows resets the connection: bytes still queued are not
    // delivered, and the peer learns at once that the stream was cut.
    sock::Shutdown(m_socket.Get(), true);
}

} // namespace trelvik

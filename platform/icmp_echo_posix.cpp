#include "platform/icmp_echo.h"

#include "platform/debug_trace.h"
#include "platform/socket_handle.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace trelvik {

namespace {

// Room for an IP header with options, the ICMP header and a generous payload:
// replies longer than that are not ours anyway.
constexpr std::size_t kReceiveBufferSize = 1500;

uint16_t NextSequence()
{
    // Several checks in one process must not answer each other's replies.
    static std::atomic<uint16_t> sequence{static_cast<uint16_t>(std::random_device{}())};
    return sequence.fetch_add(1);
}

struct EchoSocket {
    SocketHandle socket;
    EchoSocketKind kind = EchoSocketKind::kDatagram;
};

bool IsPermissionError(int error)
{
    return error == EPERM || error == EACCES;
}

EchoSocket OpenEchoSocket(PingFailure& failure, int& error)
{
    SocketHandle dgram(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (dgram.IsValid())
        return {std::move(dgram), EchoSocketKind::kDatagram};
    // ping_group_range leaves this user out: a raw socket needs CAP_NET_RAW instead.
    int dgramError = errno;
    SocketHandle raw(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!raw.IsValid()) {
        int rawError = errno;
        bool refused =
            IsPermissionError(rawError) && (IsPermissionError(dgramError) || dgramError == EPROTONOSUPPORT);
        failure = refused ? PingFailure::kNotPermitted : PingFailure::kNoSocket;
        error = refused ? dgramError : rawError;
        DebugTrace("ICMP sockets refused: datagram %s, raw %s", std::strerror(dgramError), std::strerror(rawError));
        return {};
    }
    icmp_filter filter{};
    filter.data = ~(1u << ICMP_ECHOREPLY);
    ::setsockopt(raw.Get(), SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    return {std::move(raw), EchoSocketKind::kRaw};
}

bool Resolve(std::string_view address, in_addr& out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    // Both callers hold a dotted address; a name lookup would only add a wait on DNS.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (::getaddrinfo(std::string(address).c_str(), nullptr, &hints, &list) != 0 || !list)
        return false;
    out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    ::freeaddrinfo(list);
    return true;
}

PingResult Failed(PingFailure failure, int error)
{
    return {PingOutcome::kNotChecked, failure, error ? std::strerror(error) : std::string()};
}

} // namespace

std::vector<PingResult> PingAddresses(const std::vector<std::string>& addresses, std::chrono::milliseconds timeout)
{
    std::vector<PingResult> results(addresses.size());
    std::vector<in_addr> destinations(addresses.size());
    std::size_t pending = 0;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (Resolve(addresses[i], destinations[i]))
            ++pending;
        else
            results[i] = Failed(PingFailure::kNotResolved, 0);
    }
    if (pending == 0)
        return results;
    PingFailure openFailure = PingFailure::kNone;
    int openError = 0;
    EchoSocket echo = OpenEchoSocket(openFailure, openError);
    if (!echo.socket.IsValid()) {
        for (std::size_t i = 0; i < addresses.size(); ++i)
            if (results[i].failure == PingFailure::kNone)
                results[i] = Failed(openFailure, openError);
        return results;
    }

    // One identifier, one sequence number per request: a reply names its request.
    uint16_t identifier = static_cast<uint16_t>(::getpid() ^ std::random_device{}());
    std::vector<uint16_t> sequences(addresses.size());
    std::vector<bool> waiting(addresses.size(), false);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (results[i].failure != PingFailure::kNone)
            continue;
        sequences[i] = NextSequence();
        std::vector<uint8_t> request = BuildEchoRequest(identifier, sequences[i]);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = destinations[i];
        if (::sendto(echo.socket.Get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to) != static_cast<ssize_t>(request.size())) {
            results[i] = Failed(PingFailure::kSendFailed, errno);
            --pending;
            continue;
        }
        waiting[i] = true;
    }

    auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t buffer[kReceiveBufferSize];
    auto finish = [&](PingResult unanswered) {
        for (std::size_t i = 0; i < addresses.size(); ++i)
            if (waiting[i])
                results[i] = unanswered;
        return results;
    };
    while (pending > 0) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd{echo.socket.Get(), POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return finish(Failed(PingFailure::kReceiveFailed, errno));
        if (ready <= 0)
            continue;
        // Drain what is queued: a whole subnet may answer within the same moment.
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t got = ::recvfrom(echo.socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    break;
                return finish(Failed(PingFailure::kReceiveFailed, errno));
            }
            std::span<const uint8_t> packet(buffer, static_cast<std::size_t>(got));
            for (std::size_t i = 0; i < addresses.size(); ++i) {
                if (!waiting[i] || from.sin_addr.s_addr != destinations[i].s_addr ||
                    !IsMatchingEchoReply(packet, echo.kind, identifier, sequences[i]))
                    continue;
                results[i] = {PingOutcome::kAnswered, PingFailure::kNone, {}};
                waiting[i] = false;
                --pending;
                break;
            }
        }
    }
    return finish({PingOutcome::kNoAnswer, PingFailure::kNone, {}});
}

} // namespace trelvik
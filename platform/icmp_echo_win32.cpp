#include "platform/icmp_echo.h"

#include "platform/winsock_win32.h"

#include <iphlpapi.h>
#include <icmpapi.h>

#include <algorithm>
#include <memory>

namespace trelvik {

namespace {

// Room for the reply record, the echoed data and an ICMP error, as IcmpSendEcho2 asks.
constexpr std::size_t kReplyBufferSize = sizeof(ICMP_ECHO_REPLY) + kEchoData.size() + 8 + 64;

PingResult Failed(PingFailure failure, DWORD error)
{
    return {PingOutcome::kNotChecked, failure, error ? SystemMessage(error) : std::string()};
}

bool Resolve(const std::string& address, IPAddr& out)
{
    in_addr parsed{};
    // Dotted text only: a name lookup would add a wait on DNS.
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return false;
    out = parsed.S_un.S_addr;
    return true;
}

struct IcmpHandleCloser {
    void operator()(HANDLE h) const { ::IcmpCloseHandle(h); }
};

struct EventCloser {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};

} // namespace

// IcmpSendEcho2 needs no privilege: Windows sends the request and matches the
// reply to it (sender, identifier, sequence) on the program's behalf. Every
// request goes out first, each with its own event, then one wait covers them all.
std::vector<PingResult> PingAddresses(const std::vector<std::string>& addresses, std::chrono::milliseconds timeout)
{
    std::vector<PingResult> results(addresses.size());
    std::unique_ptr<void, IcmpHandleCloser> icmp(::IcmpCreateFile());
    if (icmp.get() == INVALID_HANDLE_VALUE) {
        icmp.release();
        std::fill(results.begin(), results.end(), Failed(PingFailure::kNoSocket, ::GetLastError()));
        return results;
    }
    DWORD ms = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 1, 0x7FFFFFFF));
    struct Request {
        std::size_t index;
        std::unique_ptr<void, EventCloser> done;
        std::vector<uint8_t> reply;
    };
    std::vector<Request> sent;
    std::string data(kEchoData);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        IPAddr destination = 0;
        if (!Resolve(addresses[i], destination)) {
            results[i] = Failed(PingFailure::kNotResolved, 0);
            continue;
        }
        Request request{i, std::unique_ptr<void, EventCloser>(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                        std::vector<uint8_t>(kReplyBufferSize)};
        if (!request.done) {
            results[i] = Failed(PingFailure::kSendFailed, ::GetLastError());
            continue;
        }
        DWORD rc = ::IcmpSendEcho2(icmp.get(), request.done.get(), nullptr, nullptr, destination, data.data(),
                                   static_cast<WORD>(data.size()), nullptr, request.reply.data(),
                                   static_cast<DWORD>(request.reply.size()), ms);
        DWORD error = rc == 0 ? ::GetLastError() : ERROR_SUCCESS;
        if (rc == 0 && error != ERROR_IO_PENDING) {
            results[i] = Failed(PingFailure::kSendFailed, error);
            continue;
        }
        sent.push_back(std::move(request));
    }
    // Each request ends by its own time-out; waiting on each in turn costs no more than the longest.
    for (Request& request : sent) {
        PingResult& result = results[request.index];
        if (::WaitForSingleObject(request.done.get(), ms + 1000) != WAIT_OBJECT_0) {
            result = {PingOutcome::kNoAnswer, PingFailure::kNone, {}};
            continue;
        }
        DWORD count = ::IcmpParseReplies(request.reply.data(), static_cast<DWORD>(request.reply.size()));
        const auto* reply = reinterpret_cast<const ICMP_ECHO_REPLY*>(request.reply.data());
        bool answered = count > 0 && reply->Status == IP_SUCCESS;
        result = {answered ? PingOutcome::kAnswered : PingOutcome::kNoAnswer, PingFailure::kNone, {}};
    }
    return results;
}

} // namespace trelvik

#include "web/http_client.h"

#include "platform/debug_trace.h"
#include "platform/ipv4.h"
#include "platform/tcp_client.h"
#include "web/base64.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace trelvik {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLowestConnectPort = 80;
constexpr std::string_view kUserAgentLine = "User-Agent: ";
constexpr std::string_view kAuthorizationLine = "Authorization: ";
// The host check only looks at texts longer than this; shorter ones keep the
// loopback name in the check buffer.
constexpr std::size_t kHostCheckMinLength = 8;

bool IsControl(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool HasControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), IsControl);
}

bool IsUsableTarget(std::string_view path)
{
    return !path.empty() && path.front() == '/' &&
           std::none_of(path.begin(), path.end(), [](char c) { return IsControl(c) || c == ' '; });
}

// Device texts can hold anything; keep the trace to one readable line.
std::string Printable(std::string_view text)
{
    std::string out(text);
    std::replace_if(out.begin(), out.end(), IsControl, '?');
    return out;
}

std::mutex g_failureSinkLock;
HttpFailureSink g_failureSink;

void ReportFailure(const char* what, int error)
{
    std::string line = std::string("[Web] fail to ") + what + ", error = " + std::to_string(error);
    std::lock_guard lock(g_failureSinkLock);
    if (g_failureSink) {
        g_failureSink(line);
        return;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void ReportConnectFailure(int error)
{
    ReportFailure("connect", error);
    DebugTrace("SendHttpRequest 6666666666  ----------------- \n");
}

} // namespace

void SetHttpFailureSink(HttpFailureSink sink)
{
    std::lock_guard lock(g_failureSinkLock);
    g_failureSink = std::move(sink);
}

std::optional<uint16_t> HttpConnectPort(int port)
{
    if (port <= kLowestConnectPort)
        return static_cast<uint16_t>(kLowestConnectPort);
    if (port > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(port);
}

std::optional<std::string> FormatHttpRequest(std::string_view host, int port, std::string_view path,
                                             const HttpCredentials& credentials)
{
    if (!IsUsableTarget(path) || HasControl(host) || host.find(' ') != std::string_view::npos ||
        HasControl(credentials.user) || HasControl(credentials.password))
        return std::nullopt;
    std::string request;
    request.reserve(kHttpRequestLimit);
    request.append("GET ").append(path).append(" HTTP/1.1\r\n");
    request.append("Accept: image/gif, image/jpeg, */*\r\n");
    request.append("Accept-Language: zh-cn\r\n");
    request.append("Accept-Encoding: gzip, deflate\r\n");
    request.append("Host: ").append(host).append(":").append(std::to_string(port)).append("\r\n");
    request.append(kUserAgentLine).append(credentials.user).append(";").append(credentials.password).append(" \r\n");
    request.append("Connection: Keep-Alive\r\n");
    request.append(kAuthorizationLine)
        .append("Basic ")
        .append(EncodeBase64(credentials.user + ":" + credentials.password))
        .append("\r\n");
    request.append("\r\n");
    if (request.size() > kHttpRequestLimit)
        return std::nullopt;
    return request;
}

std::string TraceableHttpRequest(std::string_view request, std::string_view tracedPath)
{
    std::string out;
    bool firstLine = true;
    while (!request.empty()) {
        std::size_t end = request.find("\r\n");
        std::string_view line = request.substr(0, end);
        request = end == std::string_view::npos ? std::string_view{} : request.substr(end + 2);
        if (line.starts_with(kUserAgentLine) || line.starts_with(kAuthorizationLine))
            continue;
        if (std::exchange(firstLine, false) && !tracedPath.empty()) {
            std::size_t pathEnd = line.rfind(' ');
            std::size_t pathBegin = line.find(' ');
            if (pathBegin != std::string_view::npos && pathEnd > pathBegin) {
                out.append(line.substr(0, pathBegin + 1)).append(tracedPath).append(line.substr(pathEnd)).append("\n");
                continue;
            }
            out.append("(request line left out)\n");
            continue;
        }
        out.append(line).append("\n");
    }
    return out;
}

HttpResult SendHttpRequest(std::string_view host, int port, std::string_view path,
                           const HttpCredentials& credentials, const CodePageConverter& codePage,
                           const HttpTimeouts& timeouts, std::string_view tracedPath)
{
    HttpResult result;
    // Diagnostic only. Names are never looked up: the connection takes dotted
    // addresses alone, and a lookup would send a device's text to the name server.
    std::string_view checked = host.size() > kHostCheckMinLength ? host : std::string_view("127.0.0.1");
    if (!ParseIpv4Strict(checked))
        DebugTrace("[Web] invalid host\n");
    DebugTrace("SendHttpRequest 4444444444  ----------------- \n");
    DebugTrace("%s", Printable(host).c_str());
    DebugTrace("-----\n");

    std::optional<uint32_t> address = ParseIpv4Strict(host);
    std::optional<uint16_t> connectPort = HttpConnectPort(port);
    if (!address || !connectPort) {
        result.status = HttpStatus::kConnectFailed;
        result.error = address ? EINVAL : EADDRNOTAVAIL;
        ReportConnectFailure(result.error);
        return result;
    }
    std::optional<std::string> request = FormatHttpRequest(host, port, path, credentials);
    if (!request) {
        DebugTrace("[Web] request refused: too long, or a control character in the path or the login\n");
        result.status = HttpStatus::kBadRequest;
        return result;
    }

    SocketHandle socket = ConnectTcp({*address, *connectPort}, timeouts.connect, result.error);
    if (!socket.IsValid()) {
        result.status = HttpStatus::kConnectFailed;
        ReportConnectFailure(result.error);
        return result;
    }
    DebugTrace("[Web] request:\n%s", TraceableHttpRequest(*request, tracedPath).c_str());
    if (!SendAll(socket, *request, timeouts.connect, result.error)) {
        result.status = HttpStatus::kSendFailed;
        ReportFailure("send", result.error);
        return result;
    }

    std::array<char, kHttpPieceSize> buffer;
    bool anyPiece = false;
    auto loopDeadline = Clock::now() + timeouts.total;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(loopDeadline - Clock::now());
        if (left.count() <= 0) {
            DebugTrace("[Web] the device is still sending after %lld ms; the reply so far is taken\n",
                       static_cast<long long>(timeouts.total.count()));
            break;
        }
        buffer.fill(0);
        std::size_t length = 0;
        int error = 0;
        StreamReceive got = ReceiveSome(socket, buffer, std::min(timeouts.idle, left), length, error);
        if (got == StreamReceive::kTimedOut) {
            DebugTrace("[Web] no data for %lld ms; the reply so far is taken\n",
                       static_cast<long long>(std::min(timeouts.idle, left).count()));
            break;
        }
        if (got != StreamReceive::kData)
            break;
        // A piece's text ends at its first zero byte; a full buffer is taken whole.
        std::string_view piece(buffer.data(), length);
        piece = piece.substr(0, piece.find('\0'));
        result.text = codePage.ToUtf8(piece);
        anyPiece = true;
        DebugTrace("======>>>>>>>>>> http recv data : \n");
    }
    result.status = anyPiece ? HttpStatus::kReplied : HttpStatus::kNoReply;
    return result;
}

} // namespace trelvik

#pragma once

#include "platform/code_page.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trelvik {

// A request is formatted into 1024 bytes with its terminating zero; each reply
// piece is read into 1024 bytes.
inline constexpr std::size_t kHttpRequestLimit = 1023;
inline constexpr std::size_t kHttpPieceSize = 1024;

// The devices' web login, as bytes in the device code page.
struct HttpCredentials {
    std::string user;
    std::string password;
};

struct HttpTimeouts {
    std::chrono::milliseconds connect{20000};
    // A device that stays silent this long ends the receive loop; devices keep
    // the connection open because the request asks for keep-alive.
    std::chrono::milliseconds idle{10000};
    // Bounds the whole receive loop, so that a device trickling bytes cannot hold it.
    std::chrono::milliseconds total{60000};
};

enum class HttpStatus {
    kReplied,       // at least one piece arrived
    kNoReply,       // connected and sent, but nothing came back
    kConnectFailed, // includes a host that is not a dotted IPv4 address, a port over 65535
    kSendFailed,
    kBadRequest,    // the request could not be formed: too long, or a control character in it
};

struct HttpResult {
    HttpStatus status = HttpStatus::kNoReply;
    std::string text; // the last piece received, UTF-8; empty unless kReplied
    int error = 0;    // the system's error code of a failed connect or send
};

// The port a request connects to: the caller's port above 80, else 80. Nothing
// for a port that TCP cannot carry (over 65535).
std::optional<uint16_t> HttpConnectPort(int port);

// The request bytes: eight header lines and the empty line, each ended by CR LF.
// `host`, `path` and the credentials are device code page bytes and go in as they
// are. Nothing when the request would exceed kHttpRequestLimit, the path does not
// begin with "/", or a control character or blank would break a line.
std::optional<std::string> FormatHttpRequest(std::string_view host, int port, std::string_view path,
                                             const HttpCredentials& credentials);

// The request as the diagnostic trace shows it: the User-Agent and Authorization
// lines, which carry the password, are left out, and the request line shows
// `tracedPath` (when given) in place of the path, for a path that holds a secret.
std::string TraceableHttpRequest(std::string_view request, std::string_view tracedPath = {});

// Receives the client's two failure lines ("[Web] fail to connect, error = N" and
// "[Web] fail to send, error = N"), without their line end. Each front end chooses
// where they go: the dialog keeps them on standard output, the CLI moves them to
// standard error so that standard output carries results alone.
using HttpFailureSink = std::function<void(std::string_view line)>;

// Set once at start-up, before any request; an empty sink restores standard output.
void SetHttpFailureSink(HttpFailureSink sink);

// One GET on a connection of its own to a device's web server. The result holds
// the last piece of the reply, converted from `codePage`: the whole reply when the
// device sends it at once, the body alone when it sends headers and body apart.
// A failed connect or send hands its line to the failure sink. The trace shows
// `tracedPath` instead of `path` when one is given.
HttpResult SendHttpRequest(std::string_view host, int port, std::string_view path,
                           const HttpCredentials& credentials, const CodePageConverter& codePage,
                           const HttpTimeouts& timeouts = {}, std::string_view tracedPath = {});

} // namespace trelvik

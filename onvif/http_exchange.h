#pragma once
// One HTTP/1.1 request and its whole answer, on a connection of its own, under a
// bound on the answer's size and one time limit for everything.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The headers of an answer may take this much; a camera needs a few hundred bytes.
inline constexpr std::size_t kAnswerHeadLimit = 16 * 1024;

struct HttpExchangeRequest {
    std::string method = "POST";
    std::string host; // dotted IPv4: names are never looked up
    uint16_t port = 80;
    std::string path = "/";
    std::string contentType; // none for a GET
    std::string body;
    std::string authorization; // the Authorization header's value, if any
};

enum class HttpExchangeStatus {
    kAnswered,
    kBadTarget,     // not a dotted IPv4 address, or a control character in the request
    kConnectFailed,
    kSendFailed,
    kTimedOut,      // the time limit ran out before the answer was whole
    kTooLarge,      // the answer's body passed the bound
    kMalformed,     // not an HTTP answer, or a broken length or chunk
    kCutShort,      // the camera closed before the body it announced was whole
};

struct HttpExchangeAnswer {
    HttpExchangeStatus status = HttpExchangeStatus::kConnectFailed;
    int code = 0;                      // the status code, with kAnswered
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int error = 0;                     // the system's error of a failed connect or send
};

// The values of every header named `name` (any case), in order.
std::vector<std::string> HeaderValues(const HttpExchangeAnswer& answer, std::string_view name);

// The request as bytes: request line, Host, the content's headers, Connection: close.
std::optional<std::string> FormatExchangeRequest(const HttpExchangeRequest& request);

// Where reading an answer stands after the bytes so far.
enum class AnswerProgress { kNeedMore, kWhole, kTooLarge, kMalformed, kCutShort };

// Reads `bytes` as an HTTP answer: a length, chunks, or the body up to the close
// (`closed`: the peer closed after these bytes). With kWhole, `answer` holds the
// code, the headers and the body. A body past `bodyLimit` is kTooLarge as soon as
// that is known, so that a client stops reading there.
AnswerProgress ReadHttpAnswer(std::string_view bytes, bool closed, std::size_t bodyLimit, HttpExchangeAnswer& answer);

// Sends `request` and reads the answer, everything within `timeLimit`.
HttpExchangeAnswer ExchangeHttp(const HttpExchangeRequest& request, std::size_t bodyLimit,
                                std::chrono::milliseconds timeLimit);

} // namespace trelvik

/*
 * Performs one HTTP request over a fresh TCP connection and parses the answer as it grows.
 * ExchangeHttp formats the request, connects, sends, then appends each received piece to one
 * buffer and hands the whole buffer to ReadHttpAnswer, which starts again from the first byte each
 * time and says whether to go on. ReadHttpAnswer takes the status and headers from ReadHead and
 * then follows one of three body framings: chunks, a length, or the close. Connecting, sending and
 * receiving all draw on a single deadline.
 */
#include "onvif/http_exchange.h"

#include "platform/ipv4.h"
#include "platform/tcp_client.h"
#include "platform/text_forms.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

namespace trelvik {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::size_t kReceivePiece = 16 * 1024;

bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// True for any control character, CR and LF among them. In a header value those would end the line
// and start another header.
bool BreaksLine(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// Digits only, with no sign or prefix. Fifteen digits at most keep the value below 16^15 = 2^60,
// so in a 64-bit size_t neither this loop nor a later sum with a body size can wrap.
std::optional<std::size_t> Number(std::string_view text, int base)
{
    text = TrimmedBlanks(text);
    if (text.empty() || text.size() > 15)
        return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                        ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                        : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<std::size_t>(base) + static_cast<std::size_t>(digit);
    }
    return value;
}

// The status line and headers; false when they are not an HTTP answer's.
bool ReadHead(std::string_view head, HttpExchangeAnswer& answer)
{
    std::size_t lineEnd = head.find("\r\n");
    std::string_view statusLine = head.substr(0, lineEnd);
    // In "HTTP/1.1 200" the blank sits at index 8 and the code at 9 to 11, so 12 characters are
    // the least that can be indexed below; the reason phrase may be absent.
    if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
        return false;
    std::optional<std::size_t> code = Number(statusLine.substr(9, 3), 10);
    if (!code || *code < 100 || *code > 599)
        return false;
    answer.code = static_cast<int>(*code);
    answer.headers.clear();
    // The head handed in still ends with the CRLF of its last line, so the final round finds an
    // empty line and skips it.
    while (lineEnd != std::string_view::npos) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
        if (line.empty())
            continue;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return false;
        answer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(TrimmedBlanks(line.substr(colon + 1))));
    }
    return true;
}

// Chunks decoded into `body`; kNeedMore until the last chunk and its trailer came.
AnswerProgress ReadChunks(std::string_view rest, std::size_t bodyLimit, std::string& body)
{
    body.clear();
    for (;;) {
        std::size_t lineEnd = rest.find("\r\n");
        // A size line is short, so more than 64 bytes without a line end are no chunk size, and
        // waiting for more would not help.
        if (lineEnd == std::string_view::npos)
            return rest.size() > 64 ? AnswerProgress::kMalformed : AnswerProgress::kNeedMore;
        std::string_view sizeText = rest.substr(0, lineEnd);
        // Whatever follows a ';' is a chunk extension and is ignored.
        sizeText = sizeText.substr(0, sizeText.find(';'));
        std::optional<std::size_t> size = Number(sizeText, 16);
        if (!size)
            return AnswerProgress::kMalformed;
        // Judged on the announced size, before the chunk's data has arrived.
        if (body.size() + *size > bodyLimit)
            return AnswerProgress::kTooLarge;
        rest.remove_prefix(lineEnd + 2);
        if (*size == 0) {
            // Trailer lines, then the empty line.
            for (;;) {
                std::size_t end = rest.find("\r\n");
                if (end == std::string_view::npos)
                    return rest.size() > kAnswerHeadLimit ? AnswerProgress::kMalformed : AnswerProgress::kNeedMore;
                if (end == 0)
                    return AnswerProgress::kWhole;
                rest.remove_prefix(end + 2);
            }
        }
        // The two extra bytes are the CRLF that closes the chunk's data; it is checked but not
        // added to the body.
        if (rest.size() < *size + 2)
            return AnswerProgress::kNeedMore;
        if (rest.substr(*size, 2) != "\r\n")
            return AnswerProgress::kMalformed;
        body.append(rest.substr(0, *size));
        rest.remove_prefix(*size + 2);
    }
}

} // namespace

std::vector<std::string> HeaderValues(const HttpExchangeAnswer& answer, std::string_view name)
{
    std::vector<std::string> values;
    for (const auto& [key, value] : answer.headers)
        if (SameLetters(key, name))
            values.push_back(value);
    return values;
}

std::optional<std::string> FormatExchangeRequest(const HttpExchangeRequest& request)
{
    // Refuses the request before a byte is built if a part could break the request line or a
    // header. A blank in the path would split the request line; the body is not checked, since
    // Content-Length covers it.
    if (!request.path.starts_with('/') || request.path.find(' ') != std::string::npos || BreaksLine(request.path) ||
        BreaksLine(request.host) || BreaksLine(request.contentType) || BreaksLine(request.authorization) ||
        BreaksLine(request.method) || request.method.empty())
        return std::nullopt;
    std::string out = request.method + " " + request.path + " HTTP/1.1\r\n";
    out += "Host: " + request.host + (request.port == 80 ? "" : ":" + std::to_string(request.port)) + "\r\n";
    if (!request.contentType.empty())
        out += "Content-Type: " + request.contentType + "\r\n";
    // A POST states its length even when the body is empty, as "Content-Length: 0".
    if (request.method == "POST" || !request.body.empty())
        out += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    if (!request.authorization.empty())
        out += "Authorization: " + request.authorization + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += request.body;
    return out;
}

AnswerProgress ReadHttpAnswer(std::string_view bytes, bool closed, std::size_t bodyLimit, HttpExchangeAnswer& answer)
{
    std::size_t headEnd = bytes.find(kHeadEnd);
    if (headEnd == std::string_view::npos) {
        if (bytes.size() > kAnswerHeadLimit)
            return AnswerProgress::kMalformed;
        return closed ? AnswerProgress::kCutShort : AnswerProgress::kNeedMore;
    }
    // The two bytes added keep the CRLF of the last header line and leave out the empty line that
    // follows.
    if (headEnd + 2 > kAnswerHeadLimit || !ReadHead(bytes.substr(0, headEnd + 2), answer))
        return AnswerProgress::kMalformed;
    std::string_view rest = bytes.substr(headEnd + kHeadEnd.size());
    std::vector<std::string> encoding = HeaderValues(answer, "Transfer-Encoding");
    std::vector<std::string> length = HeaderValues(answer, "Content-Length");
    // Transfer-Encoding is looked at before Content-Length, so chunks decide where the body ends
    // when both are present.
    if (!encoding.empty()) {
        if (encoding.size() != 1 || !SameLetters(encoding.front(), "chunked"))
            return AnswerProgress::kMalformed;
        // Decoding is done again from the start each time: only where the chunks
        // may have ended, or may already pass the bound.
        if (!closed && !rest.ends_with("\r\n") && rest.size() <= bodyLimit)
            return AnswerProgress::kNeedMore;
        // After the close nothing more can come, so a wish for more bytes becomes kCutShort.
        AnswerProgress progress = ReadChunks(rest, bodyLimit, answer.body);
        return progress == AnswerProgress::kNeedMore && closed ? AnswerProgress::kCutShort : progress;
    }
    if (!length.empty()) {
        std::optional<std::size_t> size = Number(length.front(), 10);
        // Repeated Content-Length headers are accepted if their texts are equal; two different
        // ones leave the body's end undecided.
        if (!size || std::any_of(length.begin(), length.end(), [&](const std::string& v) { return v != length.front(); }))
            return AnswerProgress::kMalformed;
        if (*size > bodyLimit)
            return AnswerProgress::kTooLarge;
        if (rest.size() < *size)
            return closed ? AnswerProgress::kCutShort : AnswerProgress::kNeedMore;
        // Bytes beyond the announced length are left out of the body.
        answer.body.assign(rest.substr(0, *size));
        return AnswerProgress::kWhole;
    }
    // With neither header the body runs to the close. The bound is tested before `closed`, so an
    // endless body is stopped while it is still arriving.
    if (rest.size() > bodyLimit)
        return AnswerProgress::kTooLarge;
    if (!closed)
        return AnswerProgress::kNeedMore;
    answer.body.assign(rest);
    return AnswerProgress::kWhole;
}

HttpExchangeAnswer ExchangeHttp(const HttpExchangeRequest& request, std::size_t bodyLimit,
                                std::chrono::milliseconds timeLimit)
{
    HttpExchangeAnswer answer;
    auto deadline = Clock::now() + timeLimit;
    // What remains of the time limit, held at zero once the deadline has passed, so no step is
    // given a negative wait.
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    };
    std::optional<uint32_t> address = ParseIpv4Strict(request.host);
    std::optional<std::string> bytes = FormatExchangeRequest(request);
    if (!address || !bytes || request.port == 0) {
        answer.status = HttpExchangeStatus::kBadTarget;
        return answer;
    }
    SocketHandle socket = ConnectTcp({*address, request.port}, left(), answer.error);
    if (!socket.IsValid()) {
        // A connect that ran out of time is reported as a timeout, not as a failed connection.
        answer.status = answer.error == ETIMEDOUT ? HttpExchangeStatus::kTimedOut : HttpExchangeStatus::kConnectFailed;
        return answer;
    }
    if (!SendAll(socket, *bytes, left(), answer.error)) {
        answer.status = HttpExchangeStatus::kSendFailed;
        return answer;
    }
    std::string received;
    std::array<char, kReceivePiece> buffer;
    for (;;) {
        std::chrono::milliseconds wait = left();
        if (wait.count() <= 0) {
            answer.status = HttpExchangeStatus::kTimedOut;
            return answer;
        }
        std::size_t length = 0;
        int error = 0;
        StreamReceive got = ReceiveSome(socket, buffer, wait, length, error);
        if (got == StreamReceive::kTimedOut) {
            answer.status = HttpExchangeStatus::kTimedOut;
            return answer;
        }
        // Anything but data or a timeout counts as the close.
        bool closed = got != StreamReceive::kData;
        if (!closed)
            received.append(buffer.data(), length);
        // Once `closed` is true ReadHttpAnswer no longer gives kNeedMore, so the loop ends with
        // this round at the latest.
        switch (ReadHttpAnswer(received, closed, bodyLimit, answer)) {
        case AnswerProgress::kNeedMore:
            continue;
        case AnswerProgress::kWhole:
            answer.status = HttpExchangeStatus::kAnswered;
            return answer;
        case AnswerProgress::kTooLarge:
            answer.status = HttpExchangeStatus::kTooLarge;
            // Chunks decoded before the bound was passed may already be in the body; they are
            // dropped.
            answer.body.clear();
            return answer;
        case AnswerProgress::kMalformed:
            answer.status = HttpExchangeStatus::kMalformed;
            return answer;
        case AnswerProgress::kCutShort:
            answer.status = HttpExchangeStatus::kCutShort;
            return answer;
        }
    }
}

} // namespace trelvik

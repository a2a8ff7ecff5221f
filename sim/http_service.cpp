#include "sim/http_service.h"

#include "sim/connection_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace trelvik::sim {

namespace {

// A camera's web server takes headers up to a few kilobytes.
constexpr std::size_t kRequestHeaderLimit = 8192;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// The device's vb.htm interface, spelt on the device's side.
constexpr std::string_view kGetFirmware = "/vb.htm?getfirmwareversion";
constexpr std::string_view kGetP2p = "/vb.htm?getpptup2pid";
constexpr std::string_view kSetP2p = "/vb.htm?pptup2pid=";
constexpr std::string_view kSetP2pParameter = "pptup2pid";

struct Reply {
    int status = 200;
    std::string reason = "OK";
    std::string contentType = "text/plain";
    std::string body;
    std::string extraHeaders;
};

std::mutex g_logLock;

void Log(std::ostream& log, const std::string& line)
{
    std::lock_guard guard(g_logLock);
    log << line << std::endl;
}

// Reads until the empty line that ends the headers. False when the peer closed,
// went quiet, or sent more than a request's worth.
bool ReadRequestHead(SocketHandle& connection, std::string& received, std::chrono::milliseconds wait)
{
    char buffer[1024];
    while (received.find(kHeaderEnd) == std::string::npos) {
        if (received.size() > kRequestHeaderLimit)
            return false;
        if (WaitReadableFor(connection.Get(), wait) <= 0)
            return false;
        bool again = false;
        std::ptrdiff_t got = ReceiveOnce(connection.Get(), buffer, sizeof buffer, again);
        if (got < 0 && again)
            continue;
        if (got <= 0)
            return false;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes a query value the way a device's CGI does: "+" is a blank, %XX a byte.
std::string DecodeQueryValue(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        if (text[i] == '%' && i + 2 < text.size()) {
            high = HexDigit(text[i + 1]);
            low = HexDigit(text[i + 2]);
        }
        if (high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// The value of `name` in a request target's query, as a device reads it: the
// fragment is cut at "#", parameters are split at "&" and ";", the value decoded.
std::optional<std::string> QueryParameter(std::string_view target, std::string_view name)
{
    target = target.substr(0, target.find('#'));
    std::size_t question = target.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    std::string_view query = target.substr(question + 1);
    while (true) {
        std::size_t end = query.find_first_of("&;");
        std::string_view parameter = query.substr(0, end);
        if (parameter.size() > name.size() && parameter.starts_with(name) && parameter[name.size()] == '=')
            return DecodeQueryValue(parameter.substr(name.size() + 1));
        if (end == std::string_view::npos)
            return std::nullopt;
        query = query.substr(end + 1);
    }
}

} // namespace

std::optional<std::string> DecodeBase64(std::string_view text)
{
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    uint32_t group = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') {
            // Padding only at the end, at most two.
            if (i + 2 < text.size() || (i + 1 < text.size() && text[i + 1] != '='))
                return std::nullopt;
            ++padding;
            continue;
        }
        std::size_t value = kAlphabet.find(text[i]);
        if (value == std::string_view::npos || padding > 0)
            return std::nullopt;
        group = (group << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return out;
}

namespace {

// The value of the first header named `name` (any case), without edge blanks.
std::optional<std::string_view> HeaderValue(std::string_view head, std::string_view name)
{
    std::size_t lineStart = head.find("\r\n");
    while (lineStart != std::string_view::npos) {
        lineStart += 2;
        std::size_t lineEnd = head.find("\r\n", lineStart);
        std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        std::size_t colon = line.find(':');
        if (colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            return value;
        }
        lineStart = lineEnd;
    }
    return std::nullopt;
}

bool Authorized(std::string_view head, const HttpOptions& options)
{
    std::optional<std::string_view> value = HeaderValue(head, "Authorization");
    if (!value || !value->starts_with("Basic "))
        return false;
    std::optional<std::string> login = DecodeBase64(value->substr(6));
    return login && *login == options.user + ":" + options.password;
}

Reply Plain(int status, std::string reason, std::string body)
{
    Reply reply;
    reply.status = status;
    reply.reason = std::move(reason);
    reply.body = std::move(body);
    return reply;
}

Reply Answer(std::string_view target, Fleet& fleet, std::size_t device)
{
    std::lock_guard guard(fleet.lock);
    SimDevice& d = fleet.devices[device];
    if (target == kGetFirmware)
        return Plain(200, "OK", "getfirmwareversion=" + d.firmwareVersion + "\r\n");
    if (target == kGetP2p)
        return Plain(200, "OK", "getpptup2pid=" + d.p2pId + ":" + d.p2pPassword + ":" + d.p2pServer + "\r\n");
    if (target.starts_with(kSetP2p)) {
        std::string value = QueryParameter(target, kSetP2pParameter).value_or(std::string());
        std::size_t first = value.find(':');
        std::size_t second = first == std::string::npos ? first : value.find(':', first + 1);
        if (second == std::string::npos || value.find(':', second + 1) != std::string::npos)
            return Plain(400, "Bad Request", "pptup2pid=ERROR\r\n");
        d.p2pId = value.substr(0, first);
        d.p2pPassword = value.substr(first + 1, second - first - 1);
        d.p2pServer = value.substr(second + 1);
        return Plain(200, "OK", "pptup2pid=OK\r\n");
    }
    Reply notFound = Plain(404, "Not Found", "<html><body><h1>404 Not Found</h1></body></html>\r\n");
    notFound.contentType = "text/html";
    return notFound;
}

std::string Head(const Reply& reply, bool keepAlive)
{
    std::ostringstream out;
    out << "HTTP/1.1 " << reply.status << " " << reply.reason << "\r\n"
        << "Server: Boa/0.94.14rc21\r\n"
        << "Content-Type: " << reply.contentType << "\r\n"
        << "Content-Length: " << reply.body.size() << "\r\n"
        << reply.extraHeaders << "Connection: " << (keepAlive ? "keep-alive" : "close") << "\r\n\r\n";
    return out.str();
}

// Keeps the connection until the client gives up on it (or the simulator stops).
void HoldOpen(SocketHandle& connection)
{
    char buffer[256];
    while (ReadSome(connection.Get(), buffer, sizeof buffer) > 0) {
    }
}

} // namespace

void AddHttpOptions(CLI::App& app, HttpOptions& options)
{
    app.add_option("--user", options.user, "Web user name the devices accept")->capture_default_str();
    app.add_option("--password", options.password, "Web password the devices accept")
        ->envname("TRELVIK_SIM_PASSWORD");
    app.add_flag("--http-split", options.split, "Fault: send a web reply's headers and body in two pieces");
    app.add_option_function<int>(
           "--http-split-pause-ms", [&options](int ms) { options.splitPause = std::chrono::milliseconds(ms); },
           "Pause between the two pieces of --http-split (default 100)")
        ->check(CLI::Range(0, 60000));
    app.add_flag("--http-close-silently", options.closeSilently,
                 "Fault: read a web request and close the connection without an answer");
    app.add_flag("--http-hold-open", options.holdOpen,
                 "Fault: answer a web request but never close the connection");
}

void ServeHttp(SocketHandle& connection, std::string received, Fleet& fleet, std::size_t device,
               const HttpOptions& options, std::ostream& log)
{
    if (!ReadRequestHead(connection, received, options.requestWait))
        return;
    std::string_view head(received);
    head = head.substr(0, head.find(kHeaderEnd) + 2);
    std::string_view requestLine = head.substr(0, head.find("\r\n"));
    std::string prefix = "device " + std::to_string(device + 1) + " http ";
    if (options.closeSilently) {
        if (options.verbose)
            Log(log, prefix + std::string(requestLine) + " -> closed without an answer");
        return;
    }
    Reply reply;
    std::size_t targetEnd = requestLine.find(' ', 4);
    if (targetEnd == std::string_view::npos || requestLine.substr(targetEnd + 1).substr(0, 5) != "HTTP/") {
        reply = Plain(400, "Bad Request", "bad request\r\n");
    } else if (!Authorized(head, options)) {
        reply = Plain(401, "Unauthorized", "<html><body><h1>401 Unauthorized</h1></body></html>\r\n");
        reply.contentType = "text/html";
        reply.extraHeaders = "WWW-Authenticate: Basic realm=\"IPCAMERA\"\r\n";
    } else {
        reply = Answer(requestLine.substr(4, targetEnd - 4), fleet, device);
    }
    if (options.verbose)
        Log(log, prefix + std::string(requestLine) + " -> " + std::to_string(reply.status));

    std::string headers = Head(reply, options.holdOpen);
    if (options.split) {
        if (!SendAll(connection.Get(), headers))
            return;
        std::this_thread::sleep_for(options.splitPause);
        if (!SendAll(connection.Get(), reply.body))
            return;
    } else if (!SendAll(connection.Get(), headers + reply.body)) {
        return;
    }
    if (options.holdOpen)
        HoldOpen(connection);
}

} // namespace trelvik::sim

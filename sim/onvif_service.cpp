/*
 * Plays the ONVIF side of a simulated camera, one request per connection: ServeOnvif reads the
 * request, copies the device under the fleet's lock, then sends a snapshot or a SOAP answer and
 * returns. A SOAP body passes through RequestReader, which picks out the operation and login, and
 * then through Operation, which builds the answer and tells whether the login matters. The login
 * checks run after that, so a refusal replaces an answer already built. Faults from the options
 * change the address handed out, the picture, the answer or the pace of sending. Connections share
 * the log's mutex and one Digest nonce.
 */
#include "sim/onvif_service.h"

#include "discovery/xml_reader.h"
#include "platform/hashing.h"
#include "sim/connection_io.h"
#include "sim/http_service.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace trelvik::sim {

namespace {

// What the camera reads of a request, spelled from the camera's side.
constexpr std::string_view kEnvNs = "http://www.w3.org/2003/05/soap-envelope";
constexpr std::string_view kWsseNs = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr std::string_view kWsuNs = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
// Both limits bound what one connection can make the simulator hold. The head's limit is tested
// before each receive, so the buffer may pass it by less than one receive; a body is refused on
// its announced length, before the rest of it is read.
constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr std::size_t kBodyLimit = 256 * 1024;
constexpr long long kCreatedWindow = 30; // seconds either side of the camera's clock
constexpr std::string_view kRealm = "Simulated ONVIF camera";
// Used both in the address SnapshotUri hands out and in ServeOnvif's test of the path, so the two
// can't drift apart.
constexpr std::string_view kSnapshotPath = "/onvif/snapshot.jpg";
constexpr std::size_t kHugeSnapshot = 9 * 1024 * 1024;
constexpr std::size_t kHugeAnswer = 20 * 1024 * 1024;

// Guards two things: lines written to the log, and the static buffer behind std::gmtime in
// DateAndTime. Neither holder calls the other while it has the lock, which a plain mutex would not
// survive.
std::mutex g_logLock;

// One request, cut up by ReadRequest. `head` keeps the request line and the CRLF after the last
// header, which Header relies on to step from line to line; `body` is exactly Content-Length
// bytes, empty when that header is absent.
struct Request {
    std::string method;
    std::string path;
    std::string head;
    std::string body;
};

// The request's operation and login, read with the same reader the family's
// programs use, but picked out from the camera's side.
class RequestReader : public XmlEvents {
public:
    std::string operation;
    std::string username, password, passwordType, nonce, created, profileToken;

    void StartElement(std::string_view name) override
    {
        // Names arrive as namespace, separator, local name; one without a separator has no
        // namespace. They are stored as "namespace|local", so a prefix chosen by the client makes
        // no difference to the comparisons below.
        std::size_t sep = name.find(kXmlNsSeparator);
        std::string ns(sep == std::string_view::npos ? std::string_view{} : name.substr(0, sep));
        std::string local(sep == std::string_view::npos ? name : name.substr(sep + 1));
        // Tested before the push, so a path of two means this element is a direct child of Body.
        // Only the first such child counts; its own children sit deeper and can't overwrite it.
        if (m_path.size() == 2 && m_path[1] == std::string(kEnvNs) + "|Body" && operation.empty())
            operation = local;
        m_path.push_back(ns + "|" + local);
        // Text gathered before a child is dropped, so what EndElement sees is the text since the
        // latest tag. That suits the leaf elements read here, but would lose part of mixed
        // content.
        m_text.clear();
    }
    void Attribute(std::string_view name, std::string_view value) override
    {
        // Attributes belong to the element StartElement has just pushed, hence the look at the
        // path's end. Type tells a digest from a plain password, which WsseValid needs.
        if (!m_path.empty() && m_path.back() == std::string(kWsseNs) + "|Password" && name == "Type")
            passwordType = value;
    }
    void EndElement() override
    {
        if (m_path.empty())
            return;
        // A reference into the path, so the pop has to wait until the comparisons are done. A
        // repeated element overwrites the earlier value: the last one wins.
        const std::string& at = m_path.back();
        if (at == std::string(kWsseNs) + "|Username")
            username = m_text;
        else if (at == std::string(kWsseNs) + "|Password")
            password = m_text;
        else if (at == std::string(kWsseNs) + "|Nonce")
            nonce = m_text;
        else if (at == std::string(kWsuNs) + "|Created")
            created = m_text;
        else if (at.ends_with("|ProfileToken"))
            profileToken = m_text;
        m_path.pop_back();
        m_text.clear();
    }
    // Appends, because a parser may deliver one element's text in several pieces.
    void Characters(std::string_view text) override { m_text.append(text); }
    void StartPrefix(std::string_view, std::string_view) override {}
    void EndPrefix() override {}

private:
    // The open elements from the root down, one entry pushed per start tag and popped per end tag.
    std::vector<std::string> m_path;
    std::string m_text;
};

void Log(std::ostream& log, const std::string& line)
{
    std::lock_guard guard(g_logLock);
    log << line << std::endl;
}

// The casts matter: std::isspace is undefined for negative values, which a plain char above 127
// can be. Text of nothing but blanks comes back empty.
std::string Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// Finds a header by name, ignoring case, and returns its trimmed value; the first match wins. The
// search starts after the first CRLF, so the request line is never taken for a header.
std::optional<std::string> Header(std::string_view head, std::string_view name)
{
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        at += 2;
        std::size_t end = head.find("\r\n", at);
        std::string_view line = head.substr(at, end == std::string_view::npos ? head.npos : end - at);
        std::size_t colon = line.find(':');
        // Comparing the colon's position first makes the lengths equal, which std::equal needs
        // here, and keeps a longer name with the same beginning from matching. A blank before the
        // colon also prevents a match.
        if (colon == name.size() && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return Trim(line.substr(colon + 1));
        at = end;
    }
    return std::nullopt;
}

// Fills `request` from the bytes already received plus whatever has to be read. False means
// timeout, close, a malformed first line or a limit passed, and the caller then hangs up without
// an answer. `wait` applies to each wait for data, not to the request as a whole.
bool ReadRequest(SocketHandle& connection, std::string received, std::chrono::milliseconds wait, Request& request)
{
    char buffer[4096];
    auto more = [&] {
        if (WaitReadableFor(connection.Get(), wait) <= 0)
            return false;
        bool again = false;
        std::ptrdiff_t got = ReceiveOnce(connection.Get(), buffer, sizeof buffer, again);
        // Nothing was read, but the connection is still good: true sends the caller's loop round
        // to wait again.
        if (got < 0 && again)
            return true;
        if (got <= 0)
            return false;
        received.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    std::size_t headEnd;
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
        if (received.size() > kHeadLimit || !more())
            return false;
    }
    // The 2 keeps the CRLF that ends the last header line and leaves out the one of the blank
    // line.
    request.head = received.substr(0, headEnd + 2);
    std::string_view line = std::string_view(request.head).substr(0, request.head.find("\r\n"));
    std::size_t space = line.find(' ');
    // If the first space is missing, npos + 1 wraps to 0 and this search finds nothing either, so
    // testing both results afterwards is enough.
    std::size_t space2 = line.find(' ', space + 1);
    if (space == std::string_view::npos || space2 == std::string_view::npos)
        return false;
    request.method = line.substr(0, space);
    request.path = line.substr(space + 1, space2 - space - 1);
    std::size_t length = 0;
    if (std::optional<std::string> value = Header(request.head, "Content-Length"))
        length = static_cast<std::size_t>(std::strtoull(value->c_str(), nullptr, 10));
    if (length > kBodyLimit)
        return false;
    // The 4 is the CRLF CRLF between head and body. Part of the body may have come with the head,
    // so the loop may not run at all; bytes past `length` are ignored.
    while (received.size() < headEnd + 4 + length)
        if (!more())
            return false;
    request.body = received.substr(headEnd + 4, length);
    return true;
}

// The camera's own idea of the time. DateAndTime reports it and WsseValid judges by it, so a
// client that corrects for the reported clock is accepted even with a large offset.
long long CameraNow(const OnvifServiceOptions& options)
{
    return static_cast<long long>(std::time(nullptr)) + options.clockOffset;
}

// "2026-12-18T10:25:08Z" (fractions and a zone offset of +00:00 also taken) as seconds since 1970.
std::optional<long long> ParseCreated(const std::string& text)
{
    int y, mo, d, h, mi, s;
    // Reading stops after the seconds: a fraction or zone that follows is not looked at, and the
    // time counts as UTC.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
        return std::nullopt;
    // timegm, written out: days since 1970 of a civil date.
    long long yy = y - (mo <= 2);
    // Years are counted from March, which puts the leap day last, in eras of 400 years or 146097
    // days. For 1 January 1970, yy is 1969, era 4, yoe 369 and doy 306: 584388 + 134685 + 92 - 3 +
    // 306 - 719468 = 0 days.
    long long era = (yy >= 0 ? yy : yy - 399) / 400;
    long long yoe = yy - era * 400;
    long long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return days * 86400 + h * 3600 + mi * 60 + s;
}

// Checks a UsernameToken of the digest kind: the password field must be the Base64 of SHA-1 over
// nonce, creation time and password. A plain-text password is turned down even when it is right.
bool WsseValid(const RequestReader& reader, const OnvifServiceOptions& options)
{
    if (reader.username != options.user || reader.passwordType.find("#PasswordDigest") == std::string::npos)
        return false;
    std::optional<std::string> nonce = DecodeBase64(reader.nonce);
    std::optional<long long> created = ParseCreated(reader.created);
    // The window is inclusive. With a clock offset of 60, a request stamped with this machine's
    // time is 60 seconds out and fails; stamped with the time from GetSystemDateAndTime it passes.
    if (!nonce || !created || std::llabs(*created - CameraNow(options)) > kCreatedWindow)
        return false;
    // The nonce goes in as decoded bytes, but the creation time as the text the client sent:
    // formatting the parsed time anew could change a character and with it the hash.
    std::string digest = HashBytes(HashKind::kSha1, *nonce + reader.created + options.password);
    std::optional<std::string> given = DecodeBase64(reader.password);
    // An empty digest is ruled out first, or it would equal an empty password field.
    return given && !digest.empty() && *given == digest;
}

// One nonce for the whole process, made on first use; C++ makes that initialisation thread-safe.
// It has to stay the same between calls, because a client gets it in a 401 on one connection and
// sends it back on the next. Without random bytes a fixed text serves instead.
std::string CameraNonce()
{
    static const std::string nonce = HexLower(RandomBytes(16).value_or("fixed-simulated-nonce"));
    return nonce;
}

// Splits the part after "Digest " into names and values. For example, username="admin",
// nc=00000001 gives username -> admin and nc -> 00000001. Names are lower-cased, and a repeated
// name keeps its last value. Parsing stops at the first piece it can't read and returns what it
// has so far.
std::map<std::string, std::string> DigestParameters(std::string_view value)
{
    std::map<std::string, std::string> out;
    while (!value.empty()) {
        while (!value.empty() && (value.front() == ' ' || value.front() == ','))
            value.remove_prefix(1);
        std::size_t eq = value.find('=');
        if (eq == std::string_view::npos)
            break;
        std::string name = Trim(value.substr(0, eq));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        value.remove_prefix(eq + 1);
        std::string text;
        // A quoted value runs to the next quote, so commas inside it don't split it; an unquoted
        // one ends at a comma or at the end of the text.
        if (!value.empty() && value.front() == '"') {
            std::size_t close = value.find('"', 1);
            if (close == std::string_view::npos)
                break;
            text = value.substr(1, close - 1);
            value.remove_prefix(close + 1);
        } else {
            std::size_t comma = value.find(',');
            text = Trim(value.substr(0, comma));
            value.remove_prefix(comma == std::string_view::npos ? value.size() : comma);
        }
        out[name] = text;
    }
    return out;
}

// Recomputes the Digest response from the accepted user and password and compares it with the
// client's. Method and path go into the hash, so a response made for one address doesn't fit
// another.
bool DigestValid(const Request& request, const OnvifServiceOptions& options)
{
    std::optional<std::string> value = Header(request.head, "Authorization");
    if (!value || !value->starts_with("Digest "))
        return false;
    auto p = DigestParameters(std::string_view(*value).substr(7));
    // A missing parameter reads as an empty string through operator[], and fails the comparisons
    // below. Anything other than SHA-256 here, absence included, is computed as MD5.
    HashKind kind = p["algorithm"] == "SHA-256" ? HashKind::kSha256 : HashKind::kMd5;
    if (p["username"] != options.user || p["realm"] != kRealm || p["nonce"] != CameraNonce() ||
        p["uri"] != request.path || p["qop"] != "auth")
        return false;
    std::string ha1 = HashHex(kind, options.user + ":" + std::string(kRealm) + ":" + options.password);
    std::string ha2 = HashHex(kind, request.method + ":" + request.path);
    std::string expected = HashHex(kind, ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
    // An empty hash would equal a missing response parameter, hence the first test.
    return !expected.empty() && expected == p["response"];
}

// `extra` takes whole header lines, each with its own CRLF, as DigestChallenges returns them. The
// length is taken from the body, and the connection is announced as closing because one request is
// served per connection.
std::string Answer(int status, std::string_view reason, std::string_view type, std::string_view body,
                   std::string_view extra = {})
{
    std::ostringstream out;
    out << "HTTP/1.1 " << status << " " << reason << "\r\nServer: simulated-onvif\r\nContent-Type: " << type
        << "\r\nContent-Length: " << body.size() << "\r\n"
        << extra << "Connection: close\r\n\r\n"
        << body;
    return out.str();
}

// Offers both algorithms, SHA-256 first, with the same nonce, realm and qop that DigestValid
// compares against. A client answers whichever one it supports.
std::string DigestChallenges()
{
    std::string nonce = CameraNonce();
    return "WWW-Authenticate: Digest realm=\"" + std::string(kRealm) + "\", qop=\"auth\", algorithm=SHA-256, nonce=\"" +
           nonce + "\"\r\nWWW-Authenticate: Digest realm=\"" + std::string(kRealm) +
           "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce + "\"\r\n";
}

// Declares the prefixes the fragments in this file use (tds, trt, tt, ter), so a fragment is only
// valid XML inside it. The body is put in as it stands, without escaping.
std::string Envelope(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
           " xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:ter=\"http://www.onvif.org/ver10/error\">"
           "<SOAP-ENV:Body>" +
           body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string Fault(std::string_view code, std::string_view subcode, std::string_view reason)
{
    return Envelope("<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>" + std::string(code) +
                    "</SOAP-ENV:Value><SOAP-ENV:Subcode><SOAP-ENV:Value>" + std::string(subcode) +
                    "</SOAP-ENV:Value></SOAP-ENV:Subcode></SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text "
                    "xml:lang=\"en\">" +
                    std::string(reason) + "</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>");
}

// The time in UTC on the camera's shifted clock, for clients to correct their own stamps by.
std::string DateAndTime(const OnvifServiceOptions& options)
{
    std::time_t now = static_cast<std::time_t>(CameraNow(options));
    std::tm utc{};
    {
        // std::gmtime may return a pointer to a buffer shared by all threads, so the result is
        // copied out before the lock goes.
        std::lock_guard guard(g_logLock);
        utc = *std::gmtime(&now);
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual</tt:DateTimeType>"
                  "<tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone>"
                  "<tt:UTCDateTime><tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute><tt:Second>%d</tt:Second>"
                  "</tt:Time><tt:Date><tt:Year>%d</tt:Year><tt:Month>%d</tt:Month><tt:Day>%d</tt:Day></tt:Date>"
                  "</tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>",
                  utc.tm_hour, utc.tm_min, utc.tm_sec, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    return text;
}

// A stream profile. The token is what clients send back to name it, and the path is the part of
// its RTSP address after the port.
struct SimProfile {
    const char* token;
    const char* name;
    int width, height, fps;
    const char* path;
};
constexpr SimProfile kProfiles[] = {
    {"profile_main", "Main stream", 1920, 1080, 25, "/live/main"},
    {"profile_sub", "Sub stream", 640, 360, 15, "/live/sub"},
};

// One profile as the element `element` (Profiles in the list, Profile alone).
std::string ProfileElement(const SimProfile& p, const char* element)
{
        // snprintf cuts off silently at the buffer's size, so a longer template or name needs a
        // larger buffer. `element` is passed twice, for the opening and the closing tag.
        char text[1200];
        std::snprintf(text, sizeof text,
                      "<trt:%s token=\"%s\" fixed=\"true\"><tt:Name>%s</tt:Name>"
                      "<tt:VideoSourceConfiguration token=\"vsc\"><tt:Name>vsc</tt:Name><tt:UseCount>2</tt:UseCount>"
                      "<tt:SourceToken>vs</tt:SourceToken><tt:Bounds x=\"0\" y=\"0\" width=\"1920\" height=\"1080\"/>"
                      "</tt:VideoSourceConfiguration>"
                      "<tt:VideoEncoderConfiguration token=\"vec_%s\"><tt:Name>%s</tt:Name><tt:UseCount>1</tt:UseCount>"
                      "<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>%d</tt:Width><tt:Height>%d</tt:Height>"
                      "</tt:Resolution><tt:Quality>4</tt:Quality><tt:RateControl><tt:FrameRateLimit>%d"
                      "</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval><tt:BitrateLimit>2048"
                      "</tt:BitrateLimit></tt:RateControl><tt:H264><tt:GovLength>50</tt:GovLength><tt:H264Profile>Main"
                      "</tt:H264Profile></tt:H264><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
                      "</tt:VideoEncoderConfiguration></trt:%s>",
                      element, p.token, p.name, p.token, p.name, p.width, p.height, p.fps, element);
        return text;
}

std::string Profiles()
{
    std::string out = "<trt:GetProfilesResponse>";
    for (const SimProfile& p : kProfiles)
        out += ProfileElement(p, "Profiles");
    return out + "</trt:GetProfilesResponse>";
}

// `response` names the wrapping element at both ends. The address isn't escaped, so it must hold
// no character with a meaning in XML, such as an ampersand.
std::string MediaUri(std::string_view response, const std::string& uri)
{
    return "<trt:" + std::string(response) + "><trt:MediaUri><tt:Uri>" + uri +
           "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false"
           "</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout></trt:MediaUri></trt:" +
           std::string(response) + ">";
}

// The pointer goes into the constant table and stays valid for the program's life. An unknown or
// empty token gives null, which Operation turns into an answer of "not supported".
const SimProfile* ProfileOf(const std::string& token)
{
    for (const SimProfile& p : kProfiles)
        if (token == p.token)
            return &p;
    return nullptr;
}

// Chooses the snapshot address. The two faults give an address of the wrong scheme or on another
// host; otherwise it is the path ServeOnvif answers on this camera's HTTP port.
std::string SnapshotUri(const SimDevice& camera, const std::string& fault)
{
    if (fault == "snapshot-rtsp")
        return "rtsp://" + camera.ip + ":" + std::to_string(camera.rtspPort) + "/snapshot";
    // Another host, still on loopback: a client that followed it would reach nothing of the site.
    if (fault == "snapshot-offhost")
        return "http://127.0.0.2:" + std::to_string(camera.httpPort) + std::string(kSnapshotPath);
    return "http://" + camera.ip + ":" + std::to_string(camera.httpPort) + std::string(kSnapshotPath);
}

// The SOAP answer's body for an operation, and whether it needs the login.
std::optional<std::string> Operation(const RequestReader& reader, const SimDevice& camera, bool& needsLogin,
                                     const OnvifServiceOptions& options)
{
    const std::string& op = reader.operation;
    std::string base = "http://" + camera.ip + ":" + std::to_string(camera.httpPort);
    // Set before the operation is known, so an unknown one needs the login too: without it the
    // client hears of the login, not that the call is missing.
    needsLogin = true;
    if (op == "GetSystemDateAndTime") {
        // The clock must be readable before login, because a valid UsernameToken depends on it.
        needsLogin = false;
        return DateAndTime(options);
    }
    if (op == "GetCapabilities") {
        needsLogin = false;
        return "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>" + base +
               "/onvif/device_service</tt:XAddr></tt:Device><tt:Media><tt:XAddr>" + base +
               "/onvif/media_service</tt:XAddr><tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast>"
               "<tt:RTP_TCP>true</tt:RTP_TCP><tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities>"
               "</tt:Media></tds:Capabilities></tds:GetCapabilitiesResponse>";
    }
    if (op == "GetServices") {
        needsLogin = false;
        return "<tds:GetServicesResponse><tds:Service><tds:Namespace>http://www.onvif.org/ver10/device/wsdl"
               "</tds:Namespace><tds:XAddr>" + base + "/onvif/device_service</tds:XAddr><tds:Version><tt:Major>2"
               "</tt:Major><tt:Minor>60</tt:Minor></tds:Version></tds:Service><tds:Service><tds:Namespace>"
               "http://www.onvif.org/ver10/media/wsdl</tds:Namespace><tds:XAddr>" + base +
               "/onvif/media_service</tds:XAddr><tds:Version><tt:Major>2</tt:Major><tt:Minor>60</tt:Minor>"
               "</tds:Version></tds:Service></tds:GetServicesResponse>";
    }
    if (op == "GetDeviceInformation")
        return "<tds:GetDeviceInformationResponse><tds:Manufacturer>Simulated Optics</tds:Manufacturer><tds:Model>" +
               camera.model + "</tds:Model><tds:FirmwareVersion>" + camera.firmwareVersion +
               "</tds:FirmwareVersion><tds:SerialNumber>SN" + camera.ip + "</tds:SerialNumber><tds:HardwareId>HW-" +
               camera.devType + "</tds:HardwareId></tds:GetDeviceInformationResponse>";
    if (op == "GetProfiles")
        return Profiles();
    if (op == "GetProfile") {
        const SimProfile* p = ProfileOf(reader.profileToken);
        if (!p)
            return std::nullopt;
        return "<trt:GetProfileResponse>" + ProfileElement(*p, "Profile") + "</trt:GetProfileResponse>";
    }
    if (op == "GetHostname")
        return "<tds:GetHostnameResponse><tds:HostnameInformation><tt:FromDHCP>false</tt:FromDHCP><tt:Name>" +
               camera.onvifName.substr(0, camera.onvifName.find(' ')) + "-" + camera.ip +
               "</tt:Name></tds:HostnameInformation></tds:GetHostnameResponse>";
    if (op == "GetStreamUri") {
        const SimProfile* p = ProfileOf(reader.profileToken);
        if (!p)
            return std::nullopt;
        return MediaUri("GetStreamUriResponse",
                        "rtsp://" + camera.ip + ":" + std::to_string(camera.rtspPort) + p->path);
    }
    if (op == "GetSnapshotUri") {
        if (!ProfileOf(reader.profileToken))
            return std::nullopt;
        return MediaUri("GetSnapshotUriResponse", SnapshotUri(camera, options.fault));
    }
    return std::nullopt;
}

// One byte a second, so an answer of 500 bytes takes over eight minutes. The pause also notices a
// closed connection and ends the loop early.
void SendSlowly(SocketHandle& connection, const std::string& bytes)
{
    for (char c : bytes) {
        if (!SendAll(connection.Get(), std::string_view(&c, 1)) ||
            !PauseUnlessClosed(connection.Get(), std::chrono::seconds(1)))
            return;
    }
}

// A large body sent in pieces, never held whole.
void SendLarge(SocketHandle& connection, std::string_view type, std::string_view start, std::size_t total)
{
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
                       "\r\nContent-Length: " + std::to_string(total) + "\r\nConnection: close\r\n\r\n";
    if (!SendAll(connection.Get(), head) || !SendAll(connection.Get(), start))
        return;
    // One block of spaces is sent again and again, and the last piece is cut so that the sum
    // matches Content-Length. For 20 MiB with a start of n bytes, that is 319 full blocks and one
    // of 65536 - n. `start` must not be longer than `total`.
    std::string filler(64 * 1024, ' ');
    for (std::size_t sent = start.size(); sent < total; sent += filler.size())
        if (!SendAll(connection.Get(), std::string_view(filler).substr(0, std::min(filler.size(), total - sent))))
            return;
}

void ServeSnapshot(SocketHandle& connection, const Request& request, const OnvifServiceOptions& options,
                   const std::string& prefix, std::ostream& log)
{
    // A plain GET has no SOAP header to carry a UsernameToken, so only Digest can guard the
    // picture. With "wsse" it is sent without a login; with "both", Digest alone decides.
    bool digest = options.auth != "wsse";
    if (digest && !DigestValid(request, options)) {
        if (options.verbose)
            Log(log, prefix + "snapshot -> 401");
        SendAll(connection.Get(), Answer(401, "Unauthorized", "text/plain", "login\r\n", DigestChallenges()));
        return;
    }
    if (options.verbose)
        Log(log, prefix + "snapshot -> 200");
    if (options.fault == "snapshot-huge") {
        std::string jpeg = SimSnapshotJpeg();
        // The last two bytes are the JPEG end marker. Leaving them off puts the filler inside the
        // picture data, so a reader finds no end before the size becomes too much.
        SendLarge(connection, "image/jpeg", jpeg.substr(0, jpeg.size() - 2), kHugeSnapshot);
        return;
    }
    if (options.fault == "snapshot-notjpeg") {
        SendAll(connection.Get(), Answer(200, "OK", "image/jpeg", "<html><body>no picture</body></html>\r\n"));
        return;
    }
    SendAll(connection.Get(), Answer(200, "OK", "image/jpeg", SimSnapshotJpeg()));
}

} // namespace

std::string SimSnapshotJpeg()
{
    // The pieces with zero bytes carry an explicit length; built from the bare literal, a string
    // would stop at the first zero.
    std::string jpeg = "\xFF\xD8";
    // One quantisation table, all ones.
    jpeg += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    // Baseline frame: 8 bits, 8 x 8, one component sampled 1 x 1 with table 0.
    jpeg += std::string("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    // DC and AC tables, each with the single code "0": DC difference 0, end of block.
    jpeg += std::string("\xFF\xC4\x00\x14\x00\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
    jpeg += std::string("\xFF\xC4\x00\x14\x10\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
    jpeg += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    // Bits "00" (the DC code, the end of block), padded with ones.
    jpeg += "\x3F";
    // ServeSnapshot cuts exactly these two bytes off for the huge picture, so they have to stay
    // last.
    jpeg += "\xFF\xD9";
    return jpeg;
}

// The parser stores into `options` while parsing, and the delay's callback holds a reference to
// it, so `options` must outlive the parse.
void AddOnvifOptions(CLI::App& app, OnvifServiceOptions& options)
{
    app.add_option("--onvif-user", options.user, "User the ONVIF cameras accept")->capture_default_str();
    // The variable counts when the option isn't on the command line. Unlike its neighbours, this
    // option doesn't show its default in the help.
    app.add_option("--onvif-password", options.password, "Password the ONVIF cameras accept")
        ->envname("TRELVIK_SIM_ONVIF_PASSWORD");
    app.add_option("--onvif-auth", options.auth,
                   "How the ONVIF cameras check the login: a WS-Security UsernameToken, HTTP Digest, or both")
        ->check(CLI::IsMember({"wsse", "digest", "both"}))
        ->capture_default_str();
    app.add_option("--onvif-clock-offset", options.clockOffset,
                   "Seconds the ONVIF cameras' clock runs ahead of this machine's (negative: behind)")
        ->capture_default_str();
    app.add_option_function<int>(
           "--onvif-delay-ms", [&options](int ms) { options.answerDelay = std::chrono::milliseconds(ms); },
           "The ONVIF cameras answer each SOAP request after this many ms (default 0)")
        ->check(CLI::Range(0, 600000));
    app.add_option("--onvif-fault", options.fault, "Fault of the ONVIF cameras")
        ->check(CLI::IsMember({"snapshot-rtsp", "snapshot-offhost", "snapshot-huge", "snapshot-notjpeg", "soap-fault",
                               "slow", "huge-answer"}));
}

void ServeOnvif(SocketHandle& connection, std::string received, Fleet& fleet, std::size_t device,
                const OnvifServiceOptions& options, std::ostream& log)
{
    // Order matters from here on: the snapshot and unknown addresses are answered at once, and
    // only SOAP requests wait out the delay, whether or not they then parse.
    Request request;
    if (!ReadRequest(connection, std::move(received), options.requestWait, request))
        return;
    SimDevice camera;
    {
        // The device is copied so that the lock is gone before anything is sent; a slow answer
        // would otherwise block the other users of the fleet. `device` counts from 0 and must
        // exist; the log shows it from 1.
        std::lock_guard guard(fleet.lock);
        camera = fleet.devices[device];
    }
    std::string prefix = "camera " + std::to_string(device + 1) + " onvif ";
    if (request.method == "GET" && request.path == kSnapshotPath) {
        ServeSnapshot(connection, request, options, prefix, log);
        return;
    }
    if (request.method != "POST" || (request.path != "/onvif/device_service" && request.path != "/onvif/media_service")) {
        SendAll(connection.Get(), Answer(404, "Not Found", "text/plain", "not found\r\n"));
        return;
    }
    if (options.answerDelay.count() > 0 && !PauseUnlessClosed(connection.Get(), options.answerDelay))
        return;
    RequestReader reader;
    if (!ReadXml(request.body, reader) || reader.operation.empty()) {
        SendAll(connection.Get(),
                Answer(400, "Bad Request", "application/soap+xml; charset=utf-8",
                       Fault("SOAP-ENV:Sender", "ter:WellFormed", "The request is not a SOAP envelope")));
        return;
    }
    bool needsLogin = true;
    // Runs ahead of the login checks because it is what fills in needsLogin. Its result isn't sent
    // until they pass.
    std::optional<std::string> body = Operation(reader, camera, needsLogin, options);
    std::string answer;
    int status = 200;
    // With "both", a request has to pass this check and the next. The two refuse differently:
    // Digest with an HTTP 401 and its challenges, WS-Security with a SOAP fault.
    if (needsLogin && options.auth != "wsse" && !DigestValid(request, options)) {
        if (options.verbose)
            Log(log, prefix + reader.operation + " -> 401");
        SendAll(connection.Get(), Answer(401, "Unauthorized", "text/plain", "login\r\n", DigestChallenges()));
        return;
    }
    if (needsLogin && options.auth != "digest" && !WsseValid(reader, options)) {
        status = 400;
        answer = Fault("SOAP-ENV:Sender", "ter:NotAuthorized", "Sender not Authorized");
    } else if (!body) {
        status = 400;
        answer = Fault("SOAP-ENV:Sender", "ter:ActionNotSupported", "Optional Action Not Implemented");
    } else if (needsLogin && options.fault == "soap-fault") {
        status = 500;
        answer = Fault("SOAP-ENV:Receiver", "ter:Action", "The simulated camera refuses this call");
    } else {
        answer = Envelope(*body);
    }
    if (options.verbose)
        Log(log, prefix + reader.operation + " -> " + std::to_string(status));
    if (options.fault == "huge-answer") {
        // The start opens an XML comment inside Body that is never closed, so the envelope's end
        // tags and the filler all belong to it and the document never completes. SendLarge writes
        // a 200 whatever status was worked out above.
        SendLarge(connection, "application/soap+xml; charset=utf-8", Envelope("<!--"), kHugeAnswer);
        return;
    }
    std::string bytes = Answer(status, status == 200 ? "OK" : "Error", "application/soap+xml; charset=utf-8", answer);
    if (options.fault == "slow")
        SendSlowly(connection, bytes);
    else
        SendAll(connection.Get(), bytes);
}

} // namespace trelvik::sim

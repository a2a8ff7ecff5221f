/*
 * Talks to one ONVIF camera over SOAP and plain HTTP, and turns its answers into values.
 * Operations go through Call, which adds SOAP and fault reading to Exchange; Exchange adds the
 * login, as a UsernameToken header and as HTTP Digest. Free Read functions then take the wanted
 * fields from the body. Between calls the client keeps the clock offset, the Digest challenge with
 * its count, the refused flag and the media path. ReadClockOffset should come first, since its
 * offset goes into the Created time of later logins. A failed client call returns nothing and
 * leaves the reason in m_error.
 */
#include "onvif/onvif_client.h"

#include "platform/language.h"
#include "platform/system_error.h"
#include "platform/text_forms.h"

#include <cctype>
#include <cstdio>

namespace trelvik {

namespace {

// A device's numbers are small; anything else is not taken as one.
std::optional<long long> SmallNumber(const XmlElement* element)
{
    // Nine digits give at most 999999999, which also fits an int, so the cast in Whole loses
    // nothing. A sign, a blank or a decimal point makes the text no number.
    if (!element || element->text.empty() || element->text.size() > 9)
        return std::nullopt;
    long long value = 0;
    for (char c : element->text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, long long m, long long d)
{
    // Counts years from March, so that a leap day falls at the end of its year: January and
    // February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too: January of year 0 has y = -1 and lands in era -1 with
    // yoe 399, not in era 0.
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    // Day of the March-based year: 1 March gives 0, 1 April gives (153 + 2) / 5 = 31.
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 days make 400 years, and 719468 shifts the zero to the epoch. For 1970-01-01: y =
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

long long SecondsNow()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string Text(const XmlElement* element)
{
    return element ? element->text : std::string();
}

// A missing or unreadable number becomes 0, so callers cannot tell it from a real 0.
int Whole(const XmlElement* element)
{
    return static_cast<int>(SmallNumber(element).value_or(0));
}

} // namespace

std::optional<long long> ReadCameraUtc(const XmlElement& body)
{
    if (!body.Is(kDeviceNs, "GetSystemDateAndTimeResponse"))
        return std::nullopt;
    const XmlElement* utc = body.Find({{kDeviceNs, "SystemDateAndTime"}, {kSchemaNs, "UTCDateTime"}});
    if (!utc)
        return std::nullopt;
    const XmlElement* date = utc->Child(kSchemaNs, "Date");
    const XmlElement* time = utc->Child(kSchemaNs, "Time");
    if (!date || !time)
        return std::nullopt;
    auto year = SmallNumber(date->Child(kSchemaNs, "Year"));
    auto month = SmallNumber(date->Child(kSchemaNs, "Month"));
    auto day = SmallNumber(date->Child(kSchemaNs, "Day"));
    auto hour = SmallNumber(time->Child(kSchemaNs, "Hour"));
    auto minute = SmallNumber(time->Child(kSchemaNs, "Minute"));
    auto second = SmallNumber(time->Child(kSchemaNs, "Second"));
    // SmallNumber yields no negatives, so hour, minute and second need just their upper bounds.
    // Second 60 is let through for a leap second.
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
        *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    // Seconds since 1970: 1970-01-02 00:01:05 gives 86400 + 60 + 5 = 86465.
    return DaysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::optional<OnvifDeviceInformation> ReadDeviceInformation(const XmlElement& body, std::string& missing)
{
    if (!body.Is(kDeviceNs, "GetDeviceInformationResponse")) {
        missing = "GetDeviceInformationResponse";
        return std::nullopt;
    }
    OnvifDeviceInformation info;
    // Pairs each element name with the member it fills, so the loop can name the first absent
    // field in `missing`. The element has to be there, but its text may be empty.
    const std::pair<const char*, std::string*> fields[] = {
        {"Manufacturer", &info.manufacturer}, {"Model", &info.model},           {"FirmwareVersion", &info.firmware},
        {"SerialNumber", &info.serial},       {"HardwareId", &info.hardwareId},
    };
    for (const auto& [name, value] : fields) {
        const XmlElement* field = body.Child(kDeviceNs, name);
        if (!field) {
            missing = name;
            return std::nullopt;
        }
        *value = field->text;
    }
    return info;
}

// Accepts either of two answers: GetCapabilities names the media service by its place in the
// document, while GetServices lists services that are told apart by their Namespace text.
std::optional<std::string> ReadMediaAddress(const XmlElement& body)
{
    if (body.Is(kDeviceNs, "GetCapabilitiesResponse")) {
        const XmlElement* address =
            body.Find({{kDeviceNs, "Capabilities"}, {kSchemaNs, "Media"}, {kSchemaNs, "XAddr"}});
        if (address && !address->text.empty())
            return address->text;
        return std::nullopt;
    }
    if (body.Is(kDeviceNs, "GetServicesResponse")) {
        for (const XmlElement& service : body.children) {
            if (!service.Is(kDeviceNs, "Service"))
                continue;
            const XmlElement* ns = service.Child(kDeviceNs, "Namespace");
            const XmlElement* address = service.Child(kDeviceNs, "XAddr");
            if (ns && address && ns->text == kMediaNs && !address->text.empty())
                return address->text;
        }
    }
    return std::nullopt;
}

// An answer without any Profiles element gives an empty list, which is not a failure. A profile
// without a token fails the whole answer, because the token is what later requests name it by; the
// other fields fall back to empty text or 0.
std::optional<std::vector<OnvifProfile>> ReadProfiles(const XmlElement& body, std::string& missing)
{
    if (!body.Is(kMediaNs, "GetProfilesResponse")) {
        missing = "GetProfilesResponse";
        return std::nullopt;
    }
    std::vector<OnvifProfile> profiles;
    for (const XmlElement& element : body.children) {
        if (!element.Is(kMediaNs, "Profiles"))
            continue;
        OnvifProfile profile;
        std::optional<std::string> token = element.AttributeValue("token");
        if (!token || token->empty()) {
            missing = "Profiles@token";
            return std::nullopt;
        }
        profile.token = *token;
        profile.name = Text(element.Child(kSchemaNs, "Name"));
        if (const XmlElement* video = element.Child(kSchemaNs, "VideoEncoderConfiguration")) {
            profile.encoding = Text(video->Child(kSchemaNs, "Encoding"));
            profile.width = Whole(video->Find({{kSchemaNs, "Resolution"}, {kSchemaNs, "Width"}}));
            profile.height = Whole(video->Find({{kSchemaNs, "Resolution"}, {kSchemaNs, "Height"}}));
            profile.fps = Whole(video->Find({{kSchemaNs, "RateControl"}, {kSchemaNs, "FrameRateLimit"}}));
        }
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

// The stream and snapshot answers differ in their outer element alone, so the caller passes that
// name as `response`.
std::optional<std::string> ReadMediaUri(const XmlElement& body, std::string_view response)
{
    if (!body.Is(kMediaNs, response))
        return std::nullopt;
    const XmlElement* uri = body.Find({{kMediaNs, "MediaUri"}, {kSchemaNs, "Uri"}});
    if (!uri || uri->text.empty())
        return std::nullopt;
    return uri->text;
}

std::optional<std::string> HttpAddressPath(std::string_view address)
{
    constexpr std::string_view kScheme = "http://";
    if (address.size() < kScheme.size())
        return std::nullopt;
    // The scheme is compared in any case. An https address fails at its fifth character, 's'
    // against ':'.
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != kScheme[i])
            return std::nullopt;
    std::string_view rest = address.substr(kScheme.size());
    std::size_t slash = rest.find('/');
    // The path starts at the first slash after the host: cam:80/onvif/media gives /onvif/media,
    // and a bare host gives "/".
    return slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
}

std::string UriWithLogin(std::string_view uri, std::string_view user, std::string_view password)
{
    std::size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos)
        return std::string(uri);
    std::string_view authority = uri.substr(scheme + 3);
    authority = authority.substr(0, authority.find('/'));
    // A uri that already carries a login is returned unchanged. The search covers just the part
    // before the first slash, so an '@' in the path does not count.
    if (authority.find('@') != std::string_view::npos)
        return std::string(uri);
    // Percent-encoding is needed because a ':', '@' or '/' in the login would otherwise be read as
    // a separator. For user u and password p, cam/live after the scheme becomes u:p@cam/live.
    return std::string(uri.substr(0, scheme + 3)) + PercentEncoded(user) + ":" + PercentEncoded(password) + "@" +
           std::string(uri.substr(scheme + 3));
}

OnvifClient::OnvifClient(OnvifTarget target, OnvifLogin login, OnvifTimeouts timeouts)
    : m_target(std::move(target)), m_login(std::move(login)), m_timeouts(timeouts)
{
}

// Records the failure for the caller to read. The table holds untranslated texts and Tr runs at
// the time of the failure. A detail follows after a colon, or after a blank for an HTTP status, as
// in "HTTP 状态 404".
bool OnvifClient::Fail(OnvifErrorKind kind, std::string detail)
{
    static constexpr std::pair<OnvifErrorKind, const char*> kTexts[] = {
        {OnvifErrorKind::kBadTarget, TrNoop("地址不是点分 IPv4 地址")},
        {OnvifErrorKind::kConnect, TrNoop("无法连接")},
        {OnvifErrorKind::kSend, TrNoop("无法发送请求")},
        {OnvifErrorKind::kTimedOut, TrNoop("在时限内没有完整的回答")},
        {OnvifErrorKind::kTooLarge, TrNoop("回答过大")},
        {OnvifErrorKind::kNotHttp, TrNoop("回答不是 HTTP")},
        {OnvifErrorKind::kCutShort, TrNoop("回答完整之前连接已关闭")},
        {OnvifErrorKind::kHttpStatus, TrNoop("HTTP 状态")},
        {OnvifErrorKind::kNotSoap, TrNoop("回答不是 ONVIF 的 SOAP 1.2 文档")},
        {OnvifErrorKind::kMissingField, TrNoop("回答缺少字段")},
        {OnvifErrorKind::kFault, TrNoop("SOAP 错误")},
        {OnvifErrorKind::kWrongLogin, TrNoop("用户名或密码错误")},
        {OnvifErrorKind::kNoRandom, TrNoop("系统没有给出随机数")},
    };
    m_error.kind = kind;
    m_error.text.clear();
    for (const auto& [k, text] : kTexts)
        if (k == kind)
            m_error.text = Tr(text);
    if (!detail.empty())
        m_error.text += (kind == OnvifErrorKind::kHttpStatus ? " " : ": ") + detail;
    return false;
}

// Turns the outcome of an exchange into an error. kAnswered ends up here when the answer itself
// came through but its status code is the problem.
bool OnvifClient::FailExchange(const HttpExchangeAnswer& answer)
{
    switch (answer.status) {
    case HttpExchangeStatus::kAnswered: return Fail(OnvifErrorKind::kHttpStatus, std::to_string(answer.code));
    case HttpExchangeStatus::kBadTarget: return Fail(OnvifErrorKind::kBadTarget);
    case HttpExchangeStatus::kConnectFailed: return Fail(OnvifErrorKind::kConnect, SystemErrorText(answer.error));
    case HttpExchangeStatus::kSendFailed: return Fail(OnvifErrorKind::kSend, SystemErrorText(answer.error));
    case HttpExchangeStatus::kTimedOut:
        return Fail(OnvifErrorKind::kTimedOut, std::to_string(m_timeouts.request.count()) + " ms");
    case HttpExchangeStatus::kTooLarge: return Fail(OnvifErrorKind::kTooLarge);
    case HttpExchangeStatus::kMalformed: return Fail(OnvifErrorKind::kNotHttp);
    case HttpExchangeStatus::kCutShort: return Fail(OnvifErrorKind::kCutShort);
    }
    return Fail(OnvifErrorKind::kNotHttp);
}

std::optional<HttpExchangeAnswer> OnvifClient::Exchange(HttpExchangeRequest request, std::size_t limit, bool login,
                                                        const std::string& soapBody)
{
    // Once m_loginRefused is set, a call that needs the login fails here without sending anything.
    if (login && m_loginRefused) {
        Fail(OnvifErrorKind::kWrongLogin);
        return std::nullopt;
    }
    bool digestTried = false;
    // Two rounds at most. With no challenge stored, the first goes out without Authorization, a
    // 401 brings the challenge, and the second answers it. With one stored, the first already
    // carries Digest, and the second is spent only on a stale nonce.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // An empty soapBody, as Get passes it, leaves the request body alone and sends no
        // UsernameToken. Otherwise the envelope is rebuilt in each round, so a retry has a fresh
        // nonce and Created time.
        if (!soapBody.empty()) {
            std::string header;
            if (login && !m_login.user.empty()) {
                std::optional<std::string> nonce = RandomBytes(16);
                if (!nonce) {
                    Fail(OnvifErrorKind::kNoRandom);
                    return std::nullopt;
                }
                // Created is written in the camera's time: with an offset of 120 it lies two
                // minutes ahead of this machine's clock.
                std::string created = FormatUtcTime(std::chrono::system_clock::now() +
                                                    std::chrono::seconds(m_clockOffset));
                header = UsernameTokenHeader(m_login.user, m_login.password, *nonce, created);
            }
            request.body = SoapEnvelope(header, soapBody);
        }
        request.authorization.clear();
        if (login && m_digest) {
            std::optional<std::string> cnonce = RandomBytes(12);
            if (!cnonce) {
                Fail(OnvifErrorKind::kNoRandom);
                return std::nullopt;
            }
            // The method and path hashed here must be those ExchangeHttp sends. The count is
            // raised before use, so the first request on a nonce carries 1 and each further one a
            // higher number, across calls as well.
            request.authorization = DigestAuthorization(*m_digest, m_login.user, m_login.password, request.method,
                                                        request.path, HexLower(*cnonce), ++m_nonceCount);
            digestTried = true;
        }
        HttpExchangeAnswer answer = ExchangeHttp(request, limit, m_timeouts.request);
        if (answer.status != HttpExchangeStatus::kAnswered) {
            FailExchange(answer);
            return std::nullopt;
        }
        // Any other status goes back to the caller, errors such as 404 included. So does a 401
        // when no login was sent, which Call uses to see that one is wanted.
        if (answer.code != 401 || !login)
            return answer;
        std::optional<DigestChallenge> challenge = PickDigestChallenge(HeaderValues(answer, "WWW-Authenticate"));
        // Asked again only for a first challenge or a nonce that ran out: a
        // refused login is never tried with anything else.
        if (challenge && (!digestTried || challenge->stale) && attempt == 0) {
            // Stored for later calls too. The count belongs to the nonce, so it starts over with a
            // new challenge.
            m_digest = challenge;
            m_nonceCount = 0;
            continue;
        }
        break;
    }
    // Reached by a 401 that gave no reason for another round: no usable challenge, a Digest answer
    // refused with a nonce that was not stale, or a refusal in the second round.
    m_loginRefused = true;
    Fail(OnvifErrorKind::kWrongLogin);
    return std::nullopt;
}

// Sends one SOAP operation and returns its body element. Nothing is returned for a failed
// exchange, an answer that is not SOAP, a fault or a status other than 200; each of these sets the
// error first.
std::optional<XmlElement> OnvifClient::Call(const std::string& path, const std::string& operationBody, bool login)
{
    HttpExchangeRequest request;
    request.host = m_target.host;
    request.port = m_target.port;
    request.path = path;
    request.contentType = std::string(kSoapContentType);
    std::optional<HttpExchangeAnswer> answer = Exchange(std::move(request), kSoapAnswerLimit, login, operationBody);
    if (!answer)
        return std::nullopt;
    m_askedForLogin = !login && answer->code == 401;
    SoapReadError error = SoapReadError::kNone;
    // The body is read before the status is judged, because SOAP faults come with HTTP error codes
    // and say more than the bare number.
    std::optional<XmlElement> body = ReadSoapBody(answer->body, error);
    if (!body) {
        if (answer->code != 200)
            FailExchange(*answer);
        else
            Fail(OnvifErrorKind::kNotSoap);
        return std::nullopt;
    }
    if (std::optional<SoapFault> fault = ReadSoapFault(*body)) {
        // A camera may ask for the login by a fault instead of a 401, so the flag is set again
        // from the fault.
        m_askedForLogin = !login && IsLoginFault(*fault);
        if (login && IsLoginFault(*fault)) {
            // A UsernameToken can be refused by a fault while HTTP itself lets the request pass;
            // this sets the same flag as a refused Digest login.
            m_loginRefused = true;
            Fail(OnvifErrorKind::kWrongLogin);
        } else {
            // The subcode is the more specific of the two, so the general code is shown just when
            // there is none.
            std::string detail = fault->subcode.empty() ? fault->code : fault->subcode;
            Fail(OnvifErrorKind::kFault, detail + (fault->reason.empty() ? "" : " (" + fault->reason + ")"));
        }
        return std::nullopt;
    }
    if (answer->code != 200) {
        FailExchange(*answer);
        return std::nullopt;
    }
    return body;
}

// Asks for the camera's time and stores how far it is ahead of this machine, in seconds; negative
// when it is behind. A failure leaves the stored offset as it was.
std::optional<long long> OnvifClient::ReadClockOffset()
{
    long long before = SecondsNow();
    std::optional<XmlElement> body = Call(std::string(kDeviceServicePath), "<tds:GetSystemDateAndTime/>", false);
    // Some cameras want the login even for their clock: Created then comes from this
    // machine's clock, which such a camera has to take anyway.
    if (!body && m_askedForLogin) {
        // Read again, so that the time spent on the first call does not shift the midpoint.
        before = SecondsNow();
        body = Call(std::string(kDeviceServicePath), "<tds:GetSystemDateAndTime/>", true);
    }
    if (!body)
        return std::nullopt;
    std::optional<long long> utc = ReadCameraUtc(*body);
    if (!utc) {
        Fail(OnvifErrorKind::kMissingField, "SystemDateAndTime/UTCDateTime");
        return std::nullopt;
    }
    // The camera read its clock somewhere between the two readings of ours.
    long long after = SecondsNow();
    // The midpoint stands for our time when the camera read its clock. Before 1000, after 1004 and
    // a camera time of 1122 give 1122 - 1002 = 120.
    m_clockOffset = *utc - (before + after) / 2;
    return m_clockOffset;
}

std::optional<OnvifDeviceInformation> OnvifClient::GetDeviceInformation()
{
    std::optional<XmlElement> body = Call(std::string(kDeviceServicePath), "<tds:GetDeviceInformation/>", true);
    if (!body)
        return std::nullopt;
    std::string missing;
    std::optional<OnvifDeviceInformation> info = ReadDeviceInformation(*body, missing);
    if (!info)
        Fail(OnvifErrorKind::kMissingField, missing);
    return info;
}

// The path of the media service, asked for once and then taken from m_mediaPath. A failure is not
// stored, so the next call asks again.
std::optional<std::string> OnvifClient::MediaPath()
{
    if (m_mediaPath)
        return m_mediaPath;
    std::optional<XmlElement> body = Call(std::string(kDeviceServicePath),
                                          "<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>",
                                          true);
    if (!body)
        return std::nullopt;
    std::optional<std::string> address = ReadMediaAddress(*body);
    // The camera's own view of its address may be wrong behind a NAT: only the
    // path is taken, the host and port stay the ones this client reached.
    std::optional<std::string> path = address ? HttpAddressPath(*address) : std::nullopt;
    if (!path) {
        Fail(OnvifErrorKind::kMissingField, "Capabilities/Media/XAddr");
        return std::nullopt;
    }
    m_mediaPath = path;
    return path;
}

std::optional<std::vector<OnvifProfile>> OnvifClient::GetProfiles()
{
    std::optional<std::string> media = MediaPath();
    if (!media)
        return std::nullopt;
    std::optional<XmlElement> body = Call(*media, "<trt:GetProfiles/>", true);
    if (!body)
        return std::nullopt;
    std::string missing;
    std::optional<std::vector<OnvifProfile>> profiles = ReadProfiles(*body, missing);
    if (!profiles)
        Fail(OnvifErrorKind::kMissingField, missing);
    return profiles;
}

std::optional<std::string> OnvifClient::GetStreamUri(const std::string& profileToken)
{
    std::optional<std::string> media = MediaPath();
    if (!media)
        return std::nullopt;
    std::optional<XmlElement> body =
        Call(*media,
             "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>RTSP"
             "</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>" +
                 XmlEscaped(profileToken) + "</trt:ProfileToken></trt:GetStreamUri>",
             true);
    if (!body)
        return std::nullopt;
    std::optional<std::string> uri = ReadMediaUri(*body, "GetStreamUriResponse");
    if (!uri)
        Fail(OnvifErrorKind::kMissingField, "MediaUri/Uri");
    return uri;
}

std::optional<std::string> OnvifClient::GetSnapshotUri(const std::string& profileToken)
{
    std::optional<std::string> media = MediaPath();
    if (!media)
        return std::nullopt;
    std::optional<XmlElement> body =
        Call(*media, "<trt:GetSnapshotUri><trt:ProfileToken>" + XmlEscaped(profileToken) +
                         "</trt:ProfileToken></trt:GetSnapshotUri>",
             true);
    if (!body)
        return std::nullopt;
    std::optional<std::string> uri = ReadMediaUri(*body, "GetSnapshotUriResponse");
    if (!uri)
        Fail(OnvifErrorKind::kMissingField, "MediaUri/Uri");
    return uri;
}

// Fetches a path from the camera's host, on a port that may differ from that of the SOAP service.
// Without a SOAP body the login can go out as Digest alone, after the camera has sent a challenge.
// The caller has to check the status code, since an answer such as 404 is returned as well.
std::optional<HttpExchangeAnswer> OnvifClient::Get(uint16_t port, const std::string& path, std::size_t limit)
{
    HttpExchangeRequest request;
    request.method = "GET";
    request.host = m_target.host;
    request.port = port;
    request.path = path;
    return Exchange(std::move(request), limit, true, {});
}

std::optional<OnvifInfo> ReadOnvifInfo(OnvifClient& client)
{
    OnvifInfo info;
    info.address = client.Target().host + ":" + std::to_string(client.Target().port);
    // The clock comes first: GetDeviceInformation sends a login whose Created time uses the offset
    // stored here.
    std::optional<long long> offset = client.ReadClockOffset();
    if (!offset)
        return std::nullopt;
    info.clockOffset = *offset;
    std::optional<OnvifDeviceInformation> device = client.GetDeviceInformation();
    if (!device)
        return std::nullopt;
    info.device = std::move(*device);
    return info;
}

std::optional<std::vector<OnvifStream>> ReadStreamUris(OnvifClient& client)
{
    // The offset itself is not needed here; the call is made for the value it stores in the
    // client, which the logins below rely on.
    if (!client.ReadClockOffset())
        return std::nullopt;
    std::optional<std::vector<OnvifProfile>> profiles = client.GetProfiles();
    if (!profiles)
        return std::nullopt;
    std::vector<OnvifStream> streams;
    for (OnvifProfile& profile : *profiles) {
        // Called before the profile is moved into the list below, while its token is still in
        // place. A refused login has the kind kWrongLogin, not kFault, so it ends the list.
        std::optional<std::string> uri = client.GetStreamUri(profile.token);
        // A profile the camera streams nothing of (audio or metadata alone) is
        // listed without an address; anything else ends the camera's list.
        if (!uri && client.Error().kind != OnvifErrorKind::kFault)
            return std::nullopt;
        streams.push_back({std::move(profile), uri.value_or(std::string())});
    }
    return streams;
}

} // namespace trelvik

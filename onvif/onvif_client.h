#pragma once
// The ONVIF client: a camera's device and media services over SOAP 1.2, logged
// in with a WS-Security UsernameToken written in the camera's own time, and with
// HTTP Digest when the camera asks for it. No toolkit: the messages are written
// and read here (soap_message.h) over one bounded HTTP exchange (http_exchange.h).
#include "onvif/http_digest.h"
#include "onvif/http_exchange.h"
#include "onvif/soap_message.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelvik {

// A SOAP answer may take this much; more is refused unread.
inline constexpr std::size_t kSoapAnswerLimit = 1024 * 1024;
inline constexpr std::string_view kDeviceServicePath = "/onvif/device_service";

struct OnvifTarget {
    std::string host; // dotted IPv4
    uint16_t port = 80;
};

struct OnvifLogin {
    std::string user;
    std::string password;
};

struct OnvifTimeouts {
    // Each request, from the connect to the answer's last byte.
    std::chrono::milliseconds request{10000};
};

enum class OnvifErrorKind {
    kNone,
    kBadTarget,
    kConnect,
    kSend,
    kTimedOut,
    kTooLarge,
    kNotHttp,
    kCutShort,
    kHttpStatus,
    kNotSoap,
    kMissingField,
    kFault,
    kWrongLogin,
    kNoRandom,
};

struct OnvifError {
    OnvifErrorKind kind = OnvifErrorKind::kNone;
    std::string text; // in the language in use, ready to show
};

struct OnvifDeviceInformation {
    std::string manufacturer;
    std::string model;
    std::string firmware;
    std::string serial;
    std::string hardwareId;
};

struct OnvifProfile {
    std::string token;
    std::string name;
    std::string encoding; // empty when the profile has no video encoder
    int width = 0;
    int height = 0;
    int fps = 0;
};

// The camera's UTC clock from a GetSystemDateAndTime answer, as seconds since 1970.
std::optional<long long> ReadCameraUtc(const XmlElement& body);
std::optional<OnvifDeviceInformation> ReadDeviceInformation(const XmlElement& body, std::string& missing);
// The media service's address from GetCapabilities or GetServices.
std::optional<std::string> ReadMediaAddress(const XmlElement& body);
std::optional<std::vector<OnvifProfile>> ReadProfiles(const XmlElement& body, std::string& missing);
std::optional<std::string> ReadMediaUri(const XmlElement& body, std::string_view response);

// The path of an absolute http address ("/" when it has none); nothing when it is
// not http://.
std::optional<std::string> HttpAddressPath(std::string_view address);

class OnvifClient {
public:
    OnvifClient(OnvifTarget target, OnvifLogin login, OnvifTimeouts timeouts = {});

    // Reads the camera's clock without a login (with one, for a camera that wants
    // it even there) and keeps the offset for the UsernameToken's Created. The
    // camera's clock minus this machine's, seconds.
    std::optional<long long> ReadClockOffset();
    std::optional<OnvifDeviceInformation> GetDeviceInformation();
    // The media service's path on the camera (asked once, then kept).
    std::optional<std::string> MediaPath();
    std::optional<std::vector<OnvifProfile>> GetProfiles();
    std::optional<std::string> GetStreamUri(const std::string& profileToken);
    std::optional<std::string> GetSnapshotUri(const std::string& profileToken);

    // A GET of `path` at `port` of the camera, logged in with Digest if it asks,
    // the body bounded by `limit`.
    std::optional<HttpExchangeAnswer> Get(uint16_t port, const std::string& path, std::size_t limit);

    const OnvifError& Error() const { return m_error; }
    const OnvifTarget& Target() const { return m_target; }
    long long ClockOffset() const { return m_clockOffset; }

private:
    std::optional<XmlElement> Call(const std::string& path, const std::string& operationBody, bool login);
    std::optional<HttpExchangeAnswer> Exchange(HttpExchangeRequest request, std::size_t limit, bool login,
                                               const std::string& soapBody);
    bool Fail(OnvifErrorKind kind, std::string detail = {});
    bool FailExchange(const HttpExchangeAnswer& answer);

    OnvifTarget m_target;
    OnvifLogin m_login;
    OnvifTimeouts m_timeouts;
    long long m_clockOffset = 0;
    std::optional<DigestChallenge> m_digest;
    unsigned m_nonceCount = 0;
    bool m_loginRefused = false;
    bool m_askedForLogin = false; // the last request without a login was refused for want of one
    std::optional<std::string> m_mediaPath;
    OnvifError m_error;
};

// What `onvif-info` shows of one camera.
struct OnvifInfo {
    std::string address; // host:port
    OnvifDeviceInformation device;
    long long clockOffset = 0;
};

struct OnvifStream {
    OnvifProfile profile;
    std::string uri;
};

std::optional<OnvifInfo> ReadOnvifInfo(OnvifClient& client);
// Every profile with its RTSP address; a profile whose address the camera
// refuses with a fault is listed with none.
std::optional<std::vector<OnvifStream>> ReadStreamUris(OnvifClient& client);

// `uri` with the login written in after the scheme (percent-encoded); unchanged
// when it has no "://" or already holds a login.
std::string UriWithLogin(std::string_view uri, std::string_view user, std::string_view password);

} // namespace trelvik

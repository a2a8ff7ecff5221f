#pragma once

#include "platform/language.h"
#include "platform/code_page.h"
#include "platform/settings.h"
#include "web/http_client.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The device's vb.htm interface: query paths and the keys its replies carry.
inline constexpr std::string_view kFirmwareVersionPath = "/vb.htm?getfirmwareversion";
inline constexpr std::string_view kGetP2pPath = "/vb.htm?getpptup2pid";
inline constexpr std::string_view kSetP2pPathPrefix = "/vb.htm?pptup2pid=";
inline constexpr std::string_view kFirmwareVersionKey = "getfirmwareversion=";
inline constexpr std::string_view kP2pKey = "getpptup2pid=";
inline constexpr std::string_view kP2pSetOkKey = "OK";
inline constexpr char kP2pSeparator = ':';

inline constexpr std::string_view kP2pSetSucceeded = TrNoop("P2P 设置成功");
inline constexpr std::string_view kP2pSetFailed = TrNoop("P2P 设置失败");

// Field limits in device code page bytes; shorter than kP2pShortestField counts as empty.
inline constexpr std::size_t kP2pIdLimit = 31;
inline constexpr std::size_t kP2pPasswordLimit = 31;
inline constexpr std::size_t kP2pServerLimit = 63;
inline constexpr std::size_t kP2pPathLimit = 255;
inline constexpr std::size_t kP2pShortestField = 3;
inline constexpr std::string_view kP2pBlankField = "  ";

// The device a command talks to: its address text and HTTP port.
struct WebTarget {
    std::string host; // UTF-8, as the device list shows it
    int port = 0;
};

// Reads a port text the way the device list's HTTP-port column is read: leading
// blanks, an optional sign, digits up to the first non-digit; none gives 0.
int ParsePortText(std::string_view text);

// The target of a device-list row, from its address and HTTP-port column texts.
WebTarget WebTargetFromRow(std::string_view addressColumn, std::string_view portColumn);

// Splits `text` at every `separator` into `list` (emptied first) and returns the
// count: "a:b:" gives a, b and an empty last part; the empty text gives one part.
std::size_t SplitText(std::string_view text, char separator, std::vector<std::string>& list);

// All of `reply` after the first occurrence of `key`, or nothing when it is absent.
std::optional<std::string> ReplyValue(std::string_view reply, std::string_view key);

// The three P2P settings, UTF-8 texts as the dialog's fields hold them.
struct P2pFields {
    std::string deviceId;
    std::string password;
    std::string server;
    bool operator==(const P2pFields&) const = default;
};

// The version text of a reply (to its end, line end included); empty without the key.
std::string FirmwareVersionFromReply(std::string_view reply);

// The settings of a get-P2P reply: its value split at ":" into exactly three parts.
// The server keeps whatever followed it in the reply, such as a line end.
std::optional<P2pFields> P2pFieldsFromReply(std::string_view reply);

// Whether a set-P2P reply reports the settings stored.
bool IsP2pSetAccepted(std::string_view reply);

// Keeps a field inside one request line and one query value: blanks, control
// bytes and "%", "&", ";", "#", "?", "+" become %XX, so that a device that decodes
// its query reads exactly the bytes given. Other bytes go as they are.
std::string EncodeRequestField(std::string_view bytes);

// The server without one trailing line end (LF, CR LF or a lone CR).
std::string_view TrimServerLineEnd(std::string_view server);

enum class P2pFieldProblem {
    kNone,
    kSeparator,    // a field holds ":", which the device reads as the field separator
    kTooLong,      // over kP2pIdLimit, kP2pPasswordLimit or kP2pServerLimit bytes
    kNoCodePageForm,
    kPathTooLong,  // the encoded request path exceeds kP2pPathLimit bytes
};

// A set-P2P request made from the form by the field rules.
struct P2pSetRequest {
    P2pFieldProblem problem = P2pFieldProblem::kNone;
    std::string message; // why the fields were refused; empty when they were not
    std::string path;    // device code page bytes, ready for SendHttpRequest
    std::string tracedPath; // the path with the password as ***, for the trace
    P2pFields form;      // what the three fields show once the command has run
};

// Too-short ID or password: two blanks are sent and the field is emptied. Too-short
// server: `defaultServer` is sent and shown. One trailing line end of the server is
// dropped. A refused form keeps its texts.
P2pSetRequest PrepareP2pSet(const P2pFields& form, std::string_view defaultServer,
                            const CodePageConverter& codePage);

// The web login of the settings in the device code page; nothing when a character
// has no form there.
std::optional<HttpCredentials> DeviceCredentials(const Settings& settings, const CodePageConverter& codePage);

struct FirmwareVersionResult {
    HttpResult exchange;
    bool found = false;  // the reply held the key
    std::string version; // text for the version field; empty when not found
};

struct P2pGetResult {
    HttpResult exchange;
    bool found = false; // the reply held the key and three parts
    P2pFields fields;   // texts for the three fields; empty when not found
};

enum class P2pSetOutcome { kSucceeded, kFailed, kRefused };

struct P2pSetResult {
    P2pSetOutcome outcome = P2pSetOutcome::kFailed;
    std::string message; // kP2pSetSucceeded, kP2pSetFailed, or why the form was refused
    P2pFields form;      // what the three fields show afterwards
    HttpResult exchange; // status kBadRequest and no traffic when refused
};

// The three device commands. Each blocks for one HTTP exchange within `timeouts`;
// credentials, code page and default server come from `settings`.
FirmwareVersionResult GetFirmwareVersion(const WebTarget& target, const Settings& settings,
                                         const HttpTimeouts& timeouts = {});
P2pGetResult GetP2pSettings(const WebTarget& target, const Settings& settings, const HttpTimeouts& timeouts = {});
P2pSetResult SetP2pSettings(const WebTarget& target, const P2pFields& form, const Settings& settings,
                            const HttpTimeouts& timeouts = {});

} // namespace trelvik

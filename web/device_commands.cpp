#include "web/device_commands.h"

#include "platform/debug_trace.h"
#include "platform/decimal_text.h"

namespace trelvik {

namespace {

struct FieldRule {
    std::string_view caption; // the field's caption in the dialog
    std::size_t limit;
};

constexpr FieldRule kIdRule{TrNoop("设备ID"), kP2pIdLimit};
constexpr FieldRule kPasswordRule{TrNoop("密码"), kP2pPasswordLimit};
constexpr FieldRule kServerRule{TrNoop("服务器URL"), kP2pServerLimit};

P2pSetRequest Refuse(P2pFieldProblem problem, std::string detail, const P2pFields& form)
{
    P2pSetRequest request;
    request.problem = problem;
    request.message = FillText(Tr("P2P 设置失败：%1"), {detail});
    request.form = form;
    return request;
}

// The field's bytes as they go on the wire, or the reason they cannot.
std::optional<P2pSetRequest> CheckField(const FieldRule& rule, std::string_view bytes, const P2pFields& form)
{
    if (bytes.size() > rule.limit)
        return Refuse(P2pFieldProblem::kTooLong,
                      FillText(Tr("%1 超过 %2 字节"), {Tr(rule.caption), std::to_string(rule.limit)}), form);
    if (bytes.find(kP2pSeparator) != std::string_view::npos)
        return Refuse(P2pFieldProblem::kSeparator, FillText(Tr("%1 不能含有 \":\""), {Tr(rule.caption)}), form);
    return std::nullopt;
}

P2pSetRequest NoCodePageForm(const FieldRule& rule, const CodePageConverter& codePage, const P2pFields& form)
{
    return Refuse(P2pFieldProblem::kNoCodePageForm,
                  FillText(Tr("%1 含有设备代码页 %2 无法表示的字符"), {Tr(rule.caption), codePage.CodePage()}),
                  form);
}

HttpResult Exchange(const WebTarget& target, std::string_view path, const Settings& settings,
                    const CodePageConverter& codePage, const HttpTimeouts& timeouts,
                    std::string_view tracedPath = {})
{
    std::optional<HttpCredentials> credentials = DeviceCredentials(settings, codePage);
    if (!credentials) {
        DebugTrace("[Web] the device login has characters the device code page %s cannot hold\n",
                   codePage.CodePage().c_str());
        return {HttpStatus::kBadRequest, {}, 0};
    }
    // An address that the code page cannot hold is no dotted address either; the
    // client then reports the failed connect.
    std::string host;
    if (!codePage.FromUtf8(target.host, host))
        host = target.host;
    return SendHttpRequest(host, target.port, path, *credentials, codePage, timeouts, tracedPath);
}

} // namespace

int ParsePortText(std::string_view text)
{
    return ReadLeadingInteger(text);
}

WebTarget WebTargetFromRow(std::string_view addressColumn, std::string_view portColumn)
{
    return {std::string(addressColumn), ParsePortText(portColumn)};
}

std::size_t SplitText(std::string_view text, char separator, std::vector<std::string>& list)
{
    list.clear();
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t at = rest.find(separator);
        if (at == std::string_view::npos)
            break;
        list.emplace_back(rest.substr(0, at));
        rest = rest.substr(at + 1);
    }
    list.emplace_back(rest);
    return list.size();
}

std::optional<std::string> ReplyValue(std::string_view reply, std::string_view key)
{
    std::size_t at = reply.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    return std::string(reply.substr(at + key.size()));
}

std::string FirmwareVersionFromReply(std::string_view reply)
{
    return ReplyValue(reply, kFirmwareVersionKey).value_or(std::string());
}

std::optional<P2pFields> P2pFieldsFromReply(std::string_view reply)
{
    std::optional<std::string> value = ReplyValue(reply, kP2pKey);
    if (!value)
        return std::nullopt;
    std::vector<std::string> parts;
    if (SplitText(*value, kP2pSeparator, parts) != 3)
        return std::nullopt;
    return P2pFields{parts[0], parts[1], parts[2]};
}

bool IsP2pSetAccepted(std::string_view reply)
{
    return reply.find(kP2pSetOkKey) != std::string_view::npos;
}

std::string EncodeRequestField(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // What a device that decodes its query would read as syntax: the escape itself,
    // parameter separators, the fragment and query marks, and "+" for a blank.
    static constexpr std::string_view kQuerySyntax = "%&;#?+";
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || kQuerySyntax.find(c) != std::string_view::npos) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string_view TrimServerLineEnd(std::string_view server)
{
    // A device would store the CR of a CR LF as part of the address.
    if (server.ends_with("\r\n"))
        return server.substr(0, server.size() - 2);
    if (server.ends_with('\n') || server.ends_with('\r'))
        return server.substr(0, server.size() - 1);
    return server;
}

P2pSetRequest PrepareP2pSet(const P2pFields& form, std::string_view defaultServer,
                            const CodePageConverter& codePage)
{
    P2pFields shown = form;
    std::string id, password, server;
    if (!codePage.FromUtf8(form.deviceId, id))
        return NoCodePageForm(kIdRule, codePage, form);
    if (!codePage.FromUtf8(form.password, password))
        return NoCodePageForm(kPasswordRule, codePage, form);
    if (!codePage.FromUtf8(form.server, server))
        return NoCodePageForm(kServerRule, codePage, form);

    if (id.size() < kP2pShortestField) {
        id = kP2pBlankField;
        shown.deviceId.clear();
    }
    if (password.size() < kP2pShortestField) {
        password = kP2pBlankField;
        shown.password.clear();
    }
    if (server.size() < kP2pShortestField) {
        if (!codePage.FromUtf8(defaultServer, server))
            return NoCodePageForm(kServerRule, codePage, form);
        shown.server = std::string(defaultServer);
    }
    std::string_view sentServer = TrimServerLineEnd(server);

    if (auto refused = CheckField(kIdRule, id, form))
        return *refused;
    if (auto refused = CheckField(kPasswordRule, password, form))
        return *refused;
    if (auto refused = CheckField(kServerRule, sentServer, form))
        return *refused;

    P2pSetRequest request;
    request.path = std::string(kSetP2pPathPrefix) + EncodeRequestField(id) + kP2pSeparator +
                   EncodeRequestField(password) + kP2pSeparator + EncodeRequestField(sentServer);
    request.tracedPath = std::string(kSetP2pPathPrefix) + EncodeRequestField(id) + kP2pSeparator + "***" +
                         kP2pSeparator + EncodeRequestField(sentServer);
    if (request.path.size() > kP2pPathLimit)
        return Refuse(P2pFieldProblem::kPathTooLong,
                      FillText(Tr("请求路径超过 %1 字节"), {std::to_string(kP2pPathLimit)}), form);
    request.form = std::move(shown);
    return request;
}

std::optional<HttpCredentials> DeviceCredentials(const Settings& settings, const CodePageConverter& codePage)
{
    HttpCredentials credentials;
    if (!codePage.FromUtf8(settings.deviceUser, credentials.user) ||
        !codePage.FromUtf8(settings.devicePassword, credentials.password))
        return std::nullopt;
    return credentials;
}

FirmwareVersionResult GetFirmwareVersion(const WebTarget& target, const Settings& settings,
                                         const HttpTimeouts& timeouts)
{
    CodePageConverter codePage(settings.deviceCodePage);
    DebugTrace("OnBnClickedBtGetFirmVer GET start------------ \n");
    FirmwareVersionResult result;
    result.exchange = Exchange(target, kFirmwareVersionPath, settings, codePage, timeouts);
    if (std::optional<std::string> value = ReplyValue(result.exchange.text, kFirmwareVersionKey)) {
        result.found = true;
        result.version = std::move(*value);
    }
    return result;
}

P2pGetResult GetP2pSettings(const WebTarget& target, const Settings& settings, const HttpTimeouts& timeouts)
{
    CodePageConverter codePage(settings.deviceCodePage);
    P2pGetResult result;
    result.exchange = Exchange(target, kGetP2pPath, settings, codePage, timeouts);
    DebugTrace("OnBnClickedButton4 GET vmsid end ------------ \n");
    if (std::optional<P2pFields> fields = P2pFieldsFromReply(result.exchange.text)) {
        result.found = true;
        result.fields = std::move(*fields);
    }
    return result;
}

P2pSetResult SetP2pSettings(const WebTarget& target, const P2pFields& form, const Settings& settings,
                            const HttpTimeouts& timeouts)
{
    CodePageConverter codePage(settings.deviceCodePage);
    P2pSetResult result;
    P2pSetRequest request = PrepareP2pSet(form, settings.defaultP2pServer, codePage);
    result.form = request.form;
    if (request.problem != P2pFieldProblem::kNone) {
        result.outcome = P2pSetOutcome::kRefused;
        result.message = request.message;
        result.exchange.status = HttpStatus::kBadRequest;
        return result;
    }
    result.exchange = Exchange(target, request.path, settings, codePage, timeouts, request.tracedPath);
    DebugTrace("OnBnClickedButton4 GET vmsid end ------------ \n");
    bool accepted = IsP2pSetAccepted(result.exchange.text);
    result.outcome = accepted ? P2pSetOutcome::kSucceeded : P2pSetOutcome::kFailed;
    result.message = Tr(accepted ? kP2pSetSucceeded : kP2pSetFailed);
    return result;
}

} // namespace trelvik

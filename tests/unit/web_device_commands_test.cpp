#include "web/device_commands.h"

#include "tests/unit/web_test_server.h"

#include <gtest/gtest.h>

#include <climits>

namespace trelvik {
namespace {

using namespace std::chrono_literals;
using test::DeviceScript;
using test::ScriptedDevice;

using Parts = std::vector<std::string>;

TEST(WebSplitText, SplitsAtEverySeparator)
{
    struct Row { const char* text; Parts parts; };
    const Row rows[] = {
        {"a:b:c", {"a", "b", "c"}},
        {"a:b:", {"a", "b", ""}},
        {"a::c", {"a", "", "c"}},
        {":b:c", {"", "b", "c"}},
        {"abc", {"abc"}},
        {"", {""}},
        {":", {"", ""}},
        {"::", {"", "", ""}},
        {"a:b:c:d", {"a", "b", "c", "d"}},
    };
    for (const Row& row : rows) {
        Parts parts{"left over"};
        EXPECT_EQ(SplitText(row.text, ':', parts), row.parts.size()) << '"' << row.text << '"';
        EXPECT_EQ(parts, row.parts) << '"' << row.text << '"';
    }
}

TEST(WebReplyKeys, FirmwareVersionIsAllTextAfterTheFirstKey)
{
    struct Row { const char* name; std::string reply; std::optional<std::string> value; };
    const Row rows[] = {
        {"whole reply", "HTTP/1.1 200 OK\r\nContent-Length: 27\r\n\r\ngetfirmwareversion=V2.1.0\r\n", "V2.1.0\r\n"},
        {"body alone", "getfirmwareversion=V2.1.0", "V2.1.0"},
        {"key at the very end", "x getfirmwareversion=", ""},
        {"first of two keys", "getfirmwareversion=a getfirmwareversion=b", "a getfirmwareversion=b"},
        {"key is case-sensitive", "GetFirmwareVersion=V1", std::nullopt},
        {"key cut short", "getfirmwareversion", std::nullopt},
        {"empty reply", "", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ReplyValue(row.reply, kFirmwareVersionKey), row.value) << row.name;
        EXPECT_EQ(FirmwareVersionFromReply(row.reply), row.value.value_or("")) << row.name;
    }
}

TEST(WebReplyKeys, P2pSettingsNeedExactlyThreeParts)
{
    struct Row { const char* name; std::string reply; std::optional<P2pFields> fields; };
    const Row rows[] = {
        {"last line of a reply", "HTTP/1.1 200 OK\r\n\r\ngetpptup2pid=abc:def:ghi\r\n", P2pFields{"abc", "def", "ghi\r\n"}},
        {"empty middle part", "getpptup2pid=a::c", P2pFields{"a", "", "c"}},
        {"all parts empty", "getpptup2pid=::", P2pFields{"", "", ""}},
        {"two parts", "getpptup2pid=a:b", std::nullopt},
        {"four parts", "getpptup2pid=a:b:c:d", std::nullopt},
        {"key at the very end", "getpptup2pid=", std::nullopt},
        {"no key", "HTTP/1.1 401 Unauthorized\r\n\r\n", std::nullopt},
        {"empty reply", "", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(P2pFieldsFromReply(row.reply), row.fields) << row.name;
}

TEST(WebReplyKeys, SetIsAcceptedWhenOkStandsAnywhere)
{
    EXPECT_TRUE(IsP2pSetAccepted("pptup2pid=OK\r\n"));
    EXPECT_TRUE(IsP2pSetAccepted("HTTP/1.1 200 OK\r\n\r\npptup2pid=ERROR"));
    EXPECT_FALSE(IsP2pSetAccepted("HTTP/1.1 400 Bad Request\r\n\r\npptup2pid=ERROR"));
    EXPECT_FALSE(IsP2pSetAccepted("ok"));
    EXPECT_FALSE(IsP2pSetAccepted(""));
}

TEST(WebPortText, ReadsLikeTheDeviceListColumn)
{
    struct Row { const char* text; int port; };
    const Row rows[] = {{"80", 80},   {" 8080", 8080}, {"+81", 81}, {"-5", -5},          {"80x", 80},
                        {"abc", 0},   {"", 0},         {"-", 0},    {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
    for (const Row& row : rows)
        EXPECT_EQ(ParsePortText(row.text), row.port) << '"' << row.text << '"';
    WebTarget target = WebTargetFromRow("192.168.1.64", "8080");
    EXPECT_EQ(target.host, "192.168.1.64");
    EXPECT_EQ(target.port, 8080);
}

struct P2pRow {
    const char* name;
    P2pFields form;
    std::string path;                         // expected path, empty when refused
    P2pFields shown;                          // what the fields show afterwards
    P2pFieldProblem problem = P2pFieldProblem::kNone;
    const char* codePage = "UTF-8";
    const char* defaultServer = "p2p.default.test";
};

void PrintTo(const P2pRow& row, std::ostream* os)
{
    *os << row.name;
}

class WebP2pFieldRules : public testing::TestWithParam<P2pRow> {};

TEST_P(WebP2pFieldRules, MakeThePathAndTheShownFields)
{
    const P2pRow& row = GetParam();
    CodePageConverter codePage(row.codePage);
    P2pSetRequest request = PrepareP2pSet(row.form, row.defaultServer, codePage);
    EXPECT_EQ(request.problem, row.problem);
    if (row.problem == P2pFieldProblem::kNone) {
        EXPECT_EQ(request.path, row.path);
        EXPECT_EQ(request.form, row.shown);
        EXPECT_EQ(request.message, "");
        EXPECT_LE(request.path.size(), kP2pPathLimit);
    } else {
        EXPECT_EQ(request.path, "");
        EXPECT_EQ(request.form, row.form) << "a refused form keeps its texts";
        EXPECT_TRUE(request.message.starts_with(kP2pSetFailed)) << request.message;
    }
}

const std::string k31(31, 'i');
const std::string k63(63, 's');

INSTANTIATE_TEST_SUITE_P(
    Table, WebP2pFieldRules,
    testing::Values(
        P2pRow{"plain", {"abc123", "secret", "p2p.example.net"}, "/vb.htm?pptup2pid=abc123:secret:p2p.example.net",
               {"abc123", "secret", "p2p.example.net"}},
        P2pRow{"empty ID and password become two blanks", {"", "", "p2p.example.net"},
               "/vb.htm?pptup2pid=%20%20:%20%20:p2p.example.net", {"", "", "p2p.example.net"}},
        P2pRow{"two bytes are too short", {"ab", "pw", "srv"}, "/vb.htm?pptup2pid=%20%20:%20%20:srv", {"", "", "srv"}},
        P2pRow{"three bytes are enough", {"abc", "pwd", "srv"}, "/vb.htm?pptup2pid=abc:pwd:srv", {"abc", "pwd", "srv"}},
        P2pRow{"one Chinese character is two bytes in GBK", {"中", "密码x", "srv"},
               "/vb.htm?pptup2pid=%20%20:\xC3\xDC\xC2\xEBx:srv", {"", "密码x", "srv"}, P2pFieldProblem::kNone, "GBK"},
        P2pRow{"short server takes the default", {"abc", "pwd", "ab"}, "/vb.htm?pptup2pid=abc:pwd:p2p.default.test",
               {"abc", "pwd", "p2p.default.test"}},
        P2pRow{"server of a line feed alone is short", {"abc", "pwd", "a\n"},
               "/vb.htm?pptup2pid=abc:pwd:p2p.default.test", {"abc", "pwd", "p2p.default.test"}},
        P2pRow{"one trailing line feed dropped", {"abc", "pwd", "srv.net\n"}, "/vb.htm?pptup2pid=abc:pwd:srv.net",
               {"abc", "pwd", "srv.net\n"}},
        P2pRow{"trailing CR LF dropped", {"abc", "pwd", "srv.net\r\n"}, "/vb.htm?pptup2pid=abc:pwd:srv.net",
               {"abc", "pwd", "srv.net\r\n"}},
        P2pRow{"only one line end dropped", {"abc", "pwd", "srv.net\n\n"}, "/vb.htm?pptup2pid=abc:pwd:srv.net%0A",
               {"abc", "pwd", "srv.net\n\n"}},
        P2pRow{"line ends only dropped from the server", {"abc\n", "pwd\r\n", "srv"},
               "/vb.htm?pptup2pid=abc%0A:pwd%0D%0A:srv", {"abc\n", "pwd\r\n", "srv"}},
        P2pRow{"blanks and controls are encoded", {"a b\tc", "p\x7Fw%", "s\x01rv"},
               "/vb.htm?pptup2pid=a%20b%09c:p%7Fw%25:s%01rv", {"a b\tc", "p\x7Fw%", "s\x01rv"}},
        P2pRow{"query syntax is encoded", {"a%41&b=c#d?e+f", "p;w", "srv/x"},
               "/vb.htm?pptup2pid=a%2541%26b=c%23d%3Fe%2Bf:p%3Bw:srv/x", {"a%41&b=c#d?e+f", "p;w", "srv/x"}},
        P2pRow{"longest fields", {k31, k31, k63}, "/vb.htm?pptup2pid=" + k31 + ":" + k31 + ":" + k63, {k31, k31, k63}},
        P2pRow{"longest server with its line end", {"abc", "pwd", k63 + "\r\n"}, "/vb.htm?pptup2pid=abc:pwd:" + k63,
               {"abc", "pwd", k63 + "\r\n"}},
        P2pRow{"colon in ID", {"a:b", "pwd", "srv"}, "", {}, P2pFieldProblem::kSeparator},
        P2pRow{"colon in password", {"abc", "p:w", "srv"}, "", {}, P2pFieldProblem::kSeparator},
        P2pRow{"server with a port", {"abc", "pwd", "p2p.example.net:8000"}, "", {}, P2pFieldProblem::kSeparator},
        P2pRow{"default server with a colon", {"abc", "pwd", ""}, "", {}, P2pFieldProblem::kSeparator, "UTF-8",
               "p2p.example.net:8000"},
        P2pRow{"ID over 31 bytes", {k31 + "i", "pwd", "srv"}, "", {}, P2pFieldProblem::kTooLong},
        P2pRow{"password over 31 bytes", {"abc", k31 + "p", "srv"}, "", {}, P2pFieldProblem::kTooLong},
        P2pRow{"server over 63 bytes", {"abc", "pwd", k63 + "s"}, "", {}, P2pFieldProblem::kTooLong},
        P2pRow{"encoded path over 255 bytes", {std::string(31, ' '), std::string(31, ' '), std::string(63, ' ')}, "",
               {}, P2pFieldProblem::kPathTooLong},
        P2pRow{"no form in the code page", {"abc😀", "pwd", "srv"}, "", {}, P2pFieldProblem::kNoCodePageForm, "GBK"}),
    [](const testing::TestParamInfo<P2pRow>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// The commands through a stand-in device: what goes on the wire, what comes back.
Settings TestSettings()
{
    Settings settings;
    settings.deviceUser = "admin";
    settings.devicePassword = "admin";
    settings.defaultP2pServer = "p2p.default.test";
    settings.deviceCodePage = "UTF-8";
    return settings;
}

HttpTimeouts Short()
{
    HttpTimeouts timeouts;
    timeouts.connect = 2s;
    timeouts.idle = 200ms;
    return timeouts;
}

std::string RequestLine(const std::string& request)
{
    return request.substr(0, request.find("\r\n"));
}

TEST(WebDeviceCommands, FirmwareVersion)
{
    ScriptedDevice device({true, {"HTTP/1.1 200 OK\r\n\r\ngetfirmwareversion=V2.1.0\r\n"}});
    FirmwareVersionResult result = GetFirmwareVersion({"127.0.0.1", device.Port()}, TestSettings(), Short());
    EXPECT_EQ(RequestLine(device.Received()), "GET /vb.htm?getfirmwareversion HTTP/1.1");
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.version, "V2.1.0\r\n");
}

TEST(WebDeviceCommands, GetP2pWithoutThreePartsEmptiesTheFields)
{
    ScriptedDevice device({true, {"HTTP/1.1 200 OK\r\n\r\ngetpptup2pid=a:b\r\n"}});
    P2pGetResult result = GetP2pSettings({"127.0.0.1", device.Port()}, TestSettings(), Short());
    EXPECT_EQ(RequestLine(device.Received()), "GET /vb.htm?getpptup2pid HTTP/1.1");
    EXPECT_FALSE(result.found);
    EXPECT_EQ(result.fields, P2pFields{});
}

TEST(WebDeviceCommands, SetP2pSendsTheFieldRulesPath)
{
    ScriptedDevice device({true, {"HTTP/1.1 200 OK\r\n", "pptup2pid=OK\r\n"}});
    P2pSetResult result = SetP2pSettings({"127.0.0.1", device.Port()}, {"", "pw", "x"}, TestSettings(), Short());
    EXPECT_EQ(RequestLine(device.Received()), "GET /vb.htm?pptup2pid=%20%20:%20%20:p2p.default.test HTTP/1.1");
    EXPECT_EQ(result.outcome, P2pSetOutcome::kSucceeded);
    EXPECT_EQ(result.message, kP2pSetSucceeded);
    EXPECT_EQ(result.form, (P2pFields{"", "", "p2p.default.test"}));
}

TEST(WebDeviceCommands, SetP2pOutcomes)
{
    struct Row { const char* name; DeviceScript script; P2pSetOutcome outcome; std::string_view message; };
    const Row rows[] = {
        {"status line of a one-piece reply counts", {true, {"HTTP/1.1 200 OK\r\n\r\npptup2pid=ERROR"}},
         P2pSetOutcome::kSucceeded, kP2pSetSucceeded},
        {"refused by the device", {true, {"HTTP/1.1 400 Bad Request\r\n\r\npptup2pid=ERROR"}},
         P2pSetOutcome::kFailed, kP2pSetFailed},
        {"no answer", {true, {}}, P2pSetOutcome::kFailed, kP2pSetFailed},
    };
    for (const Row& row : rows) {
        ScriptedDevice device(row.script);
        P2pSetResult result =
            SetP2pSettings({"127.0.0.1", device.Port()}, {"abc", "pwd", "srv"}, TestSettings(), Short());
        EXPECT_EQ(result.outcome, row.outcome) << row.name;
        EXPECT_EQ(result.message, row.message) << row.name;
    }
}

TEST(WebDeviceCommands, RefusedFormSendsNothing)
{
    ScriptedDevice device({true, {"HTTP/1.1 200 OK\r\n\r\nOK"}});
    P2pSetResult result = SetP2pSettings({"127.0.0.1", device.Port()}, {"abc", "pwd", "srv:1"}, TestSettings(), Short());
    EXPECT_EQ(result.outcome, P2pSetOutcome::kRefused);
    EXPECT_EQ(result.message, "P2P 设置失败：服务器URL 不能含有 \":\"");
    EXPECT_EQ(result.exchange.status, HttpStatus::kBadRequest);
    EXPECT_EQ(result.form, (P2pFields{"abc", "pwd", "srv:1"}));
}

TEST(WebDeviceCommands, FailedExchangeEmptiesEverything)
{
    Settings settings = TestSettings();
    FirmwareVersionResult version = GetFirmwareVersion({"not-an-address", 8080}, settings, Short());
    EXPECT_EQ(version.exchange.status, HttpStatus::kConnectFailed);
    EXPECT_FALSE(version.found);
    EXPECT_EQ(version.version, "");
    P2pGetResult p2p = GetP2pSettings({"not-an-address", 8080}, settings, Short());
    EXPECT_FALSE(p2p.found);
    EXPECT_EQ(p2p.fields, P2pFields{});
}

} // namespace
} // namespace trelvik

#include "platform/tcp_client.h"
#include "web/base64.h"
#include "web/http_client.h"

#include "tests/support/test_sockets.h"
#include "tests/unit/web_test_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace trelvik {
namespace {

using namespace std::chrono_literals;
using test::DeviceScript;
using test::ScriptedDevice;

const HttpCredentials kLogin{"admin", "admin"};

HttpTimeouts Short()
{
    HttpTimeouts timeouts;
    timeouts.connect = 2s;
    timeouts.idle = 200ms;
    timeouts.total = 5s;
    return timeouts;
}

HttpResult Send(uint16_t port, std::string_view path = "/vb.htm?getfirmwareversion",
                const HttpTimeouts& timeouts = Short(), const CodePageConverter& codePage = CodePageConverter("UTF-8"))
{
    return SendHttpRequest("127.0.0.1", port, path, kLogin, codePage, timeouts);
}

std::string ExpectedRequest(std::string_view hostLine)
{
    return "GET /vb.htm?getfirmwareversion HTTP/1.1\r\n"
           "Accept: image/gif, image/jpeg, */*\r\n"
           "Accept-Language: zh-cn\r\n"
           "Accept-Encoding: gzip, deflate\r\n"
           "Host: " +
           std::string(hostLine) +
           "\r\n"
           "User-Agent: admin;admin \r\n"
           "Connection: Keep-Alive\r\n"
           "Authorization: Basic YWRtaW46YWRtaW4=\r\n"
           "\r\n";
}

TEST(WebBase64, EncodesTheStandardVectorsWithPadding)
{
    struct Row { const char* name; std::string in; const char* out; };
    const Row rows[] = {
        {"empty", "", ""},
        {"one byte, two pads", "f", "Zg=="},
        {"two bytes, one pad", "fo", "Zm8="},
        {"three bytes", "foo", "Zm9v"},
        {"four", "foob", "Zm9vYg=="},
        {"five", "fooba", "Zm9vYmE="},
        {"six", "foobar", "Zm9vYmFy"},
        {"login", "admin:admin", "YWRtaW46YWRtaW4="},
        {"high bytes use + and /", "\xfb\xff\xbf", "+/+/"},
        {"zero bytes", std::string("\0\0", 2), "AAA="},
    };
    for (const Row& row : rows)
        EXPECT_EQ(EncodeBase64(row.in), row.out) << row.name;
}

TEST(WebHttpRequest, ConnectPortIsEightyUpToEighty)
{
    struct Row { int port; std::optional<uint16_t> connect; };
    const Row rows[] = {{0, 80},      {21, 80},      {80, 80},        {81, 81},      {8080, 8080},
                        {-1, 80},     {INT_MIN, 80}, {65535, 65535},  {65536, std::nullopt}, {INT_MAX, std::nullopt}};
    for (const Row& row : rows)
        EXPECT_EQ(HttpConnectPort(row.port), row.connect) << "port " << row.port;
}

TEST(WebHttpRequest, HostLineKeepsTheCallersPort)
{
    for (int port : {0, 21, 80, 8080, -7}) {
        std::optional<std::string> request = FormatHttpRequest("10.0.0.1", port, "/x", kLogin);
        ASSERT_TRUE(request);
        EXPECT_NE(request->find("\r\nHost: 10.0.0.1:" + std::to_string(port) + "\r\n"), std::string::npos)
            << *request;
    }
}

TEST(WebHttpRequest, RefusesRequestsThatWouldBreakOrOverflow)
{
    // The request with path "/" is the shortest; each extra path byte adds one.
    const std::size_t shortest = FormatHttpRequest("10.0.0.1", 80, "/", kLogin)->size();
    struct Row { const char* name; std::string path; HttpCredentials login; bool formed; };
    const Row rows[] = {
        {"plain", "/vb.htm?getpptup2pid", kLogin, true},
        {"blank in path", "/a b", kLogin, false},
        {"CR LF in path", "/a\r\nX: y", kLogin, false},
        {"no leading slash", "vb.htm", kLogin, false},
        {"empty path", "", kLogin, false},
        {"line feed in user", "/", {"ad\nmin", "x"}, false},
        {"CR in password", "/", {"admin", "pw\r"}, false},
        {"blank in password is fine", "/", {"admin", "my pw"}, true},
        {"request of 1023 bytes", "/" + std::string(1023 - shortest, 'a'), kLogin, true},
        {"request of 1024 bytes", "/" + std::string(1024 - shortest, 'a'), kLogin, false},
    };
    for (const Row& row : rows) {
        std::optional<std::string> request = FormatHttpRequest("10.0.0.1", 80, row.path, row.login);
        EXPECT_EQ(request.has_value(), row.formed) << row.name;
        if (request) {
            EXPECT_LE(request->size(), kHttpRequestLimit) << row.name;
        }
    }
}

TEST(WebHttpRequest, TraceLeavesTheCredentialLinesOut)
{
    HttpCredentials login{"installer", "Zq7-secret"};
    std::string request = *FormatHttpRequest("10.0.0.1", 80, "/vb.htm?getfirmwareversion", login);
    std::string trace = TraceableHttpRequest(request);
    EXPECT_EQ(trace.find("Zq7-secret"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(EncodeBase64("installer:Zq7-secret")), std::string::npos) << trace;
    EXPECT_EQ(trace.find("User-Agent"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Authorization"), std::string::npos) << trace;
    EXPECT_NE(trace.find("GET /vb.htm?getfirmwareversion HTTP/1.1\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Host: 10.0.0.1:80\n"), std::string::npos) << trace;
}

TEST(WebHttpClient, DeviceReceivesTheRequestByteForByte)
{
    ScriptedDevice device({true, {"HTTP/1.1 200 OK\r\n\r\nok"}});
    ASSERT_TRUE(device.Listening());
    HttpResult result = Send(device.Port());
    EXPECT_EQ(device.Received(), ExpectedRequest("127.0.0.1:" + std::to_string(device.Port())));
    EXPECT_EQ(result.status, HttpStatus::kReplied);
}

// Ports of 80 and below connect to 80, which takes a privileged bind to stand in for.
TEST(WebHttpClient, LowPortsConnectToEightyAndKeepTheirNumberInTheHostLine)
{
    for (int port : {0, 21}) {
        ScriptedDevice device({true, {"HTTP/1.1 200 OK\r\n\r\nok"}}, 0x7F005015 /* 127.0.80.21 */, 80);
        if (!device.Listening())
            GTEST_SKIP() << "cannot listen on 127.0.80.21:80 (" << std::strerror(device.BindError())
                         << "); the connect port rule is covered by ConnectPortIsEightyUpToEighty";
        HttpResult result =
            SendHttpRequest("127.0.80.21", port, "/vb.htm?getfirmwareversion", kLogin, CodePageConverter("UTF-8"), Short());
        EXPECT_EQ(result.status, HttpStatus::kReplied) << "port " << port;
        EXPECT_EQ(device.Received(), ExpectedRequest("127.0.80.21:" + std::to_string(port)));
    }
}

TEST(WebHttpClient, OnePieceGivesTheWholeReply)
{
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 29\r\n\r\n"
                              "getfirmwareversion=V2.1.0\r\n";
    ScriptedDevice device({true, {reply}});
    HttpResult result = Send(device.Port());
    EXPECT_EQ(result.status, HttpStatus::kReplied);
    EXPECT_EQ(result.text, reply);
}

TEST(WebHttpClient, TwoPiecesGiveTheLastPieceAlone)
{
    // Headers that fill a whole receive make the piece boundary independent of timing.
    std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Pad: ";
    headers += std::string(kHttpPieceSize - headers.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(headers.size(), kHttpPieceSize);
    ScriptedDevice device({true, {headers, "getfirmwareversion=V2.1.0\r\n"}});
    HttpResult result = Send(device.Port());
    EXPECT_EQ(result.status, HttpStatus::kReplied);
    EXPECT_EQ(result.text, "getfirmwareversion=V2.1.0\r\n");
}

TEST(WebHttpClient, RefusedConnectionPrintsTheErrorAndGivesNothing)
{
    // A bound socket that does not listen refuses connections to its port.
    test::LoopbackPort reserved(false);
    ASSERT_NE(reserved.port, 0);

    testing::internal::CaptureStdout();
    HttpResult result = Send(reserved.port);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.status, HttpStatus::kConnectFailed);
    EXPECT_EQ(result.error, ECONNREFUSED);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(out, "[Web] fail to connect, error = " + std::to_string(ECONNREFUSED) + "\n");
}

TEST(WebHttpClient, FailureSinkTakesTheLineInsteadOfStandardOutput)
{
    test::LoopbackPort reserved(false);
    ASSERT_NE(reserved.port, 0);

    std::vector<std::string> lines;
    SetHttpFailureSink([&lines](std::string_view line) { lines.emplace_back(line); });
    testing::internal::CaptureStdout();
    HttpResult refused = Send(reserved.port);
    HttpResult notDotted = SendHttpRequest("camera.local", 8080, "/", kLogin, CodePageConverter("UTF-8"), Short());
    std::string out = testing::internal::GetCapturedStdout();
    SetHttpFailureSink({});
    testing::internal::CaptureStdout();
    Send(reserved.port);
    std::string afterReset = testing::internal::GetCapturedStdout();

    EXPECT_EQ(refused.status, HttpStatus::kConnectFailed);
    EXPECT_EQ(notDotted.status, HttpStatus::kConnectFailed);
    EXPECT_EQ(out, "") << "a sink set: nothing on standard output";
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[Web] fail to connect, error = " + std::to_string(ECONNREFUSED));
    EXPECT_TRUE(lines[1].starts_with("[Web] fail to connect, error = ")) << lines[1];
    EXPECT_EQ(afterReset, "[Web] fail to connect, error = " + std::to_string(ECONNREFUSED) + "\n");
}

TEST(WebHttpClient, HostThatIsNotDottedFailsToConnectWithoutALookup)
{
    for (const char* host : {"camera.local", "localhost", "127.1", "10.0.0.1\r\nX: y", ""}) {
        testing::internal::CaptureStdout();
        HttpResult result = SendHttpRequest(host, 8080, "/", kLogin, CodePageConverter("UTF-8"), Short());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result.status, HttpStatus::kConnectFailed) << host;
        EXPECT_TRUE(out.starts_with("[Web] fail to connect, error = ")) << host << ": " << out;
    }
}

TEST(WebHttpClient, SilentDevicesGiveNothing)
{
    struct Row { const char* name; DeviceScript script; };
    const Row rows[] = {
        {"closes after the request", {true, {}, DeviceScript::End::kClose}},
        {"closes before the request", {false, {}, DeviceScript::End::kClose}},
        {"never answers, never closes", {true, {}, DeviceScript::End::kHoldOpen}},
    };
    for (const Row& row : rows) {
        ScriptedDevice device(row.script);
        HttpResult result = Send(device.Port());
        EXPECT_NE(result.status, HttpStatus::kReplied) << row.name;
        EXPECT_EQ(result.text, "") << row.name;
    }
}

TEST(WebHttpClient, DeviceThatKeepsTheConnectionOpenStillGivesItsReply)
{
    ScriptedDevice device({true, {"HTTP/1.1 200 OK\r\n\r\ngetfirmwareversion=V1\r\n"}, DeviceScript::End::kHoldOpen});
    HttpResult result = Send(device.Port());
    EXPECT_EQ(result.status, HttpStatus::kReplied);
    EXPECT_EQ(result.text, "HTTP/1.1 200 OK\r\n\r\ngetfirmwareversion=V1\r\n");
}

TEST(WebHttpClient, DeviceThatTricklesForeverIsCutOffByTheTotalBound)
{
    ScriptedDevice device({true, {"HTTP/1.1 200 OK\r\n\r\n"}, DeviceScript::End::kTrickle});
    HttpTimeouts timeouts = Short();
    timeouts.idle = 5s;
    timeouts.total = 300ms;
    HttpResult result = Send(device.Port(), "/", timeouts);
    EXPECT_EQ(result.status, HttpStatus::kReplied);
    EXPECT_FALSE(result.text.empty());
}

TEST(WebHttpClient, AnyReplyContentGivesTheTextOfTheLastPiece)
{
    std::string allBytes;
    for (int b = 1; b < 256; ++b)
        allBytes += static_cast<char>(b);
    struct Row { const char* name; std::string reply; std::string text; };
    const Row rows[] = {
        {"zero byte inside ends the text", std::string("getfirmwareversion=V1\0hidden", 28), "getfirmwareversion=V1"},
        {"zero byte first gives empty text", std::string("\0abc", 4), ""},
        {"key at the very end", "HTTP/1.1 200 OK\r\n\r\ngetfirmwareversion=", "HTTP/1.1 200 OK\r\n\r\ngetfirmwareversion="},
        {"exactly one full buffer", std::string(kHttpPieceSize, 'a'), std::string(kHttpPieceSize, 'a')},
    };
    for (const Row& row : rows) {
        ScriptedDevice device({true, {row.reply}});
        HttpResult result = Send(device.Port());
        EXPECT_EQ(result.text, row.text) << row.name;
    }
    // Bytes that are not UTF-8 are replaced, never passed on or fatal.
    ScriptedDevice binary({true, {allBytes}});
    HttpResult result = Send(binary.Port());
    EXPECT_EQ(result.status, HttpStatus::kReplied);
    EXPECT_NE(result.text.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_TRUE(result.text.starts_with(allBytes.substr(0, 127)));
}

TEST(WebHttpClient, LongReplyGivesAPieceFromItsEnd)
{
    std::string reply = "HTTP/1.1 200 OK\r\n\r\n" + std::string(100000, 'z') + "getfirmwareversion=V3";
    ScriptedDevice device({true, {reply}});
    HttpResult result = Send(device.Port());
    EXPECT_EQ(result.status, HttpStatus::kReplied);
    EXPECT_LE(result.text.size(), kHttpPieceSize);
    EXPECT_FALSE(result.text.empty());
    EXPECT_TRUE(reply.ends_with(result.text));
}

TEST(WebHttpClient, ReplyIsConvertedFromTheDeviceCodePage)
{
    // "版本" in GBK.
    ScriptedDevice device({true, {"getfirmwareversion=\xB0\xE6\xB1\xBE"}});
    HttpResult result = Send(device.Port(), "/", Short(), CodePageConverter("GBK"));
    EXPECT_EQ(result.text, "getfirmwareversion=版本");
}

TEST(WebHttpClient, ConnectGivesUpAfterItsTimeOut)
{
    // A listener whose queue is full leaves further connects unanswered on Linux.
    test::LoopbackPort listener(true, 0);
    ASSERT_NE(listener.port, 0);
    std::vector<SocketHandle> fillers;
    bool full = false;
    for (int i = 0; i < 8 && !full; ++i) {
        int error = 0;
        SocketHandle probe = ConnectTcp({test::kLoopbackAddress, static_cast<uint16_t>(listener.port)}, 100ms, error);
        if (!probe.IsValid())
            full = error == ETIMEDOUT;
        else
            fillers.push_back(std::move(probe));
    }
    if (!full)
        GTEST_SKIP() << "this kernel answers connects beyond a full queue; no unanswered connect to time out";
    HttpTimeouts timeouts = Short();
    timeouts.connect = 100ms;
    testing::internal::CaptureStdout();
    HttpResult result = Send(static_cast<uint16_t>(listener.port), "/", timeouts);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.status, HttpStatus::kConnectFailed);
    EXPECT_EQ(result.error, ETIMEDOUT);
    EXPECT_EQ(out, "[Web] fail to connect, error = " + std::to_string(ETIMEDOUT) + "\n");
}

TEST(WebHttpClient, DefaultTimeOutsAreTheSystemsOwn)
{
    HttpTimeouts timeouts;
    EXPECT_EQ(timeouts.connect, 20s);
    EXPECT_EQ(timeouts.idle, 10s);
}

} // namespace
} // namespace trelvik

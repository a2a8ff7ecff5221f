// The ONVIF client against cameras that answer from a script on loopback: each
// bad answer ends in its own clear error, within the request's time limit, and a
// refused login is never tried again.
#include "onvif/onvif_client.h"
#include "tests/support/test_sockets.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace trelvik {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A camera that answers the n-th connection with the n-th answer (the last one
// again after that); kTrickle sends that answer one byte every 200 ms.
class ScriptedCamera {
public:
    enum class Pace { kAtOnce, kTrickle };

    explicit ScriptedCamera(std::vector<std::string> answers, Pace pace = Pace::kAtOnce)
        : m_answers(std::move(answers)), m_pace(pace)
    {
        int error = 0;
        m_listener = test::OpenTestTcp(test::kLoopbackAddress, 0, 8, error);
        m_port = test::BoundPort(m_listener);
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedCamera()
    {
        m_stop = true;
        m_thread.join();
    }

    uint16_t Port() const { return m_port; }
    std::vector<std::string> Requests()
    {
        std::lock_guard guard(m_lock);
        return m_requests;
    }

private:
    void Run()
    {
        while (!m_stop) {
            if (!test::WaitReadable(m_listener.Get(), 20ms))
                continue;
            SocketHandle connection = test::TakeConnection(m_listener);
            if (connection.IsValid())
                Serve(connection.Get());
        }
    }

    void Serve(NativeSocket fd)
    {
        std::string received;
        char buffer[4096];
        auto whole = [&] {
            std::size_t end = received.find("\r\n\r\n");
            if (end == std::string::npos)
                return false;
            std::size_t at = received.find("Content-Length: ");
            std::size_t length = at == std::string::npos ? 0 : std::stoul(received.substr(at + 16));
            return received.size() >= end + 4 + length;
        };
        while (!m_stop && !whole()) {
            if (!test::WaitReadable(fd, 20ms))
                continue;
            std::ptrdiff_t got = test::ReceiveBytes(fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        std::string answer;
        {
            std::lock_guard guard(m_lock);
            answer = m_answers[std::min(m_requests.size(), m_answers.size() - 1)];
            m_requests.push_back(received);
        }
        if (m_pace == Pace::kAtOnce) {
            test::SendBytes(fd, answer);
            return;
        }
        for (char c : answer) {
            if (m_stop || !test::SendBytes(fd, std::string_view(&c, 1)))
                return;
            // Until the client hangs up, a step at a time.
            if (test::WaitReadable(fd, 200ms) && test::ReceiveBytes(fd, buffer, sizeof buffer) <= 0)
                return;
        }
    }

    std::vector<std::string> m_answers;
    Pace m_pace;
    SocketHandle m_listener;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_requests;
};

std::string Http(int code, const std::string& body, const std::string& extra = {})
{
    return "HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

std::string Soap(const std::string& body)
{
    return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><env:Body>" +
           body + "</env:Body></env:Envelope>";
}

const std::string kDeviceInformation =
    "<tds:GetDeviceInformationResponse><tds:Manufacturer>Acme</tds:Manufacturer><tds:Model>C1</tds:Model>"
    "<tds:FirmwareVersion>1.0</tds:FirmwareVersion><tds:SerialNumber>S1</tds:SerialNumber>"
    "<tds:HardwareId>H1</tds:HardwareId></tds:GetDeviceInformationResponse>";

const std::string kLoginFault =
    "<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>ter:NotAuthorized</env:Value>"
    "</env:Subcode></env:Code><env:Reason><env:Text>Sender not Authorized</env:Text></env:Reason></env:Fault>";

const std::string kDigestChallenge = "WWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", nonce=\"abc\"\r\n";

TEST(OnvifClient, EachBadAnswerEndsInItsOwnError)
{
    struct Row {
        const char* name;
        std::string answer;
        OnvifErrorKind kind;
    } rows[] = {
        {"malformed XML", Http(200, "<env:Envelope><env:Body>"), OnvifErrorKind::kNotSoap},
        {"SOAP 1.1 envelope",
         Http(200, "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>" + kDeviceInformation +
                       "</e:Body></e:Envelope>"),
         OnvifErrorKind::kNotSoap},
        {"answer in the wrong namespace",
         Http(200, Soap("<x:GetDeviceInformationResponse xmlns:x=\"urn:other\"/>")), OnvifErrorKind::kMissingField},
        {"a field missing",
         Http(200, Soap("<tds:GetDeviceInformationResponse><tds:Manufacturer>Acme</tds:Manufacturer>"
                        "</tds:GetDeviceInformationResponse>")),
         OnvifErrorKind::kMissingField},
        {"20 MB announced", "HTTP/1.1 200 OK\r\nContent-Length: 20000000\r\n\r\n<env:Envelope", OnvifErrorKind::kTooLarge},
        {"not HTTP", "220 ftp ready\r\n\r\n", OnvifErrorKind::kNotHttp},
        {"closed before the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<a/>", OnvifErrorKind::kCutShort},
        {"server error without SOAP", Http(500, "oops"), OnvifErrorKind::kHttpStatus},
        {"a fault", Http(500, Soap("<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code></env:Fault>")),
         OnvifErrorKind::kFault},
    };
    for (const Row& row : rows) {
        ScriptedCamera camera({row.answer});
        OnvifClient client({"127.0.0.1", camera.Port()}, {"admin", "pw"}, {test::Patience()});
        EXPECT_FALSE(client.GetDeviceInformation()) << row.name;
        EXPECT_EQ(client.Error().kind, row.kind) << row.name << ": " << client.Error().text;
        EXPECT_FALSE(client.Error().text.empty()) << row.name;
    }
}

TEST(OnvifClient, AnswerOfOneByteAtATimeEndsAtTheTimeLimit)
{
    ScriptedCamera camera({Http(200, Soap(kDeviceInformation))}, ScriptedCamera::Pace::kTrickle);
    OnvifClient client({"127.0.0.1", camera.Port()}, {"admin", "pw"}, {600ms});
    auto start = Clock::now();
    EXPECT_FALSE(client.GetDeviceInformation());
    EXPECT_EQ(client.Error().kind, OnvifErrorKind::kTimedOut);
    // Ends by the limit, not by the trickle's end (the answer takes minutes at this pace).
    EXPECT_LT(Clock::now() - start, test::Patience());
}

TEST(OnvifClient, DigestIsAnsweredOnceAndARefusalIsNeverRetried)
{
    ScriptedCamera camera({Http(401, "", kDigestChallenge)});
    OnvifClient client({"127.0.0.1", camera.Port()}, {"admin", "wrong"}, {test::Patience()});
    EXPECT_FALSE(client.GetDeviceInformation());
    EXPECT_EQ(client.Error().kind, OnvifErrorKind::kWrongLogin);
    EXPECT_FALSE(client.GetProfiles());
    EXPECT_EQ(client.Error().kind, OnvifErrorKind::kWrongLogin);
    std::vector<std::string> requests = camera.Requests();
    ASSERT_EQ(requests.size(), 2u) << "one plain request, one with Digest, then nothing";
    EXPECT_EQ(requests[0].find("Authorization:"), std::string::npos);
    EXPECT_NE(requests[1].find("Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"abc\", "
                               "uri=\"/onvif/device_service\", algorithm=MD5"),
              std::string::npos);
}

TEST(OnvifClient, DigestChallengeIsKeptForTheNextRequests)
{
    ScriptedCamera camera({Http(401, "", kDigestChallenge), Http(200, Soap(kDeviceInformation))});
    OnvifClient client({"127.0.0.1", camera.Port()}, {"admin", "pw"}, {test::Patience()});
    ASSERT_TRUE(client.GetDeviceInformation()) << client.Error().text;
    ASSERT_TRUE(client.GetDeviceInformation()) << client.Error().text;
    std::vector<std::string> requests = camera.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[1].find("nc=00000001"), std::string::npos);
    EXPECT_NE(requests[2].find("nc=00000002"), std::string::npos) << "sent with the request, no second challenge";
}

TEST(OnvifClient, LoginFaultIsAWrongLoginAndStopsTheClient)
{
    ScriptedCamera camera({Http(400, Soap(kLoginFault))});
    OnvifClient client({"127.0.0.1", camera.Port()}, {"admin", "wrong"}, {test::Patience()});
    EXPECT_FALSE(client.GetDeviceInformation());
    EXPECT_EQ(client.Error().kind, OnvifErrorKind::kWrongLogin);
    EXPECT_FALSE(client.GetDeviceInformation());
    EXPECT_EQ(camera.Requests().size(), 1u);
    EXPECT_NE(camera.Requests()[0].find("<wsse:Username>admin</wsse:Username>"), std::string::npos);
    EXPECT_NE(camera.Requests()[0].find("Content-Type: application/soap+xml; charset=utf-8"), std::string::npos);
}

const std::string kClock =
    "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:UTCDateTime "
    "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><tt:Time><tt:Hour>1</tt:Hour><tt:Minute>46</tt:Minute>"
    "<tt:Second>40</tt:Second></tt:Time><tt:Date><tt:Year>2001</tt:Year><tt:Month>9</tt:Month><tt:Day>9</tt:Day>"
    "</tt:Date></tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>";

TEST(OnvifClient, ClockIsAskedAgainWithTheLoginWhenTheCameraWantsIt)
{
    struct Row {
        const char* name;
        std::vector<std::string> answers;
        std::size_t requests;
    } rows[] = {
        {"a login fault", {Http(400, Soap(kLoginFault)), Http(200, Soap(kClock))}, 2},
        {"Digest", {Http(401, "", kDigestChallenge), Http(401, "", kDigestChallenge), Http(200, Soap(kClock))}, 3},
    };
    for (const Row& row : rows) {
        ScriptedCamera camera(row.answers);
        OnvifClient client({"127.0.0.1", camera.Port()}, {"admin", "pw"}, {test::Patience()});
        EXPECT_TRUE(client.ReadClockOffset()) << row.name << ": " << client.Error().text;
        std::vector<std::string> requests = camera.Requests();
        ASSERT_EQ(requests.size(), row.requests) << row.name;
        EXPECT_EQ(requests.front().find("wsse:Security"), std::string::npos) << row.name;
        EXPECT_NE(requests.back().find("wsse:Security"), std::string::npos) << row.name;
    }
}

TEST(OnvifClient, AProfileWithoutAStreamIsListedWithoutAnAddress)
{
    const std::string media = "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Media xmlns:tt=\"http://www.onvif.org/"
                              "ver10/schema\"><tt:XAddr>http://192.0.2.1:8080/onvif/Media</tt:XAddr></tt:Media>"
                              "</tds:Capabilities></tds:GetCapabilitiesResponse>";
    const std::string profiles =
        "<trt:GetProfilesResponse xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\"><trt:Profiles token=\"v\"/>"
        "<trt:Profiles token=\"audio\"/></trt:GetProfilesResponse>";
    const std::string uri =
        "<trt:GetStreamUriResponse xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\"><trt:MediaUri><tt:Uri "
        "xmlns:tt=\"http://www.onvif.org/ver10/schema\">rtsp://192.0.2.1/v</tt:Uri></trt:MediaUri>"
        "</trt:GetStreamUriResponse>";
    const std::string noStream =
        "<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>ter:InvalidArgVal</env:Value>"
        "</env:Subcode></env:Code></env:Fault>";
    ScriptedCamera camera({Http(200, Soap(kClock)), Http(200, Soap(media)), Http(200, Soap(profiles)),
                           Http(200, Soap(uri)), Http(400, Soap(noStream))});
    OnvifClient client({"127.0.0.1", camera.Port()}, {"admin", "pw"}, {test::Patience()});
    std::optional<std::vector<OnvifStream>> streams = ReadStreamUris(client);
    ASSERT_TRUE(streams) << client.Error().text;
    ASSERT_EQ(streams->size(), 2u);
    EXPECT_EQ((*streams)[0].uri, "rtsp://192.0.2.1/v");
    EXPECT_EQ((*streams)[1].profile.token, "audio");
    EXPECT_EQ((*streams)[1].uri, "");
    // The media service's path is taken, its host and port are not.
    std::vector<std::string> requests = camera.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_TRUE(requests[2].starts_with("POST /onvif/Media HTTP/1.1\r\nHost: 127.0.0.1:")) << requests[2];
}

TEST(OnvifClient, CreatedIsWrittenInTheCameraTime)
{
    // The camera's clock says 2001-09-09 01:46:40 UTC (1000000000).
    ScriptedCamera camera({Http(200, Soap(kClock)), Http(200, Soap(kDeviceInformation))});
    OnvifClient client({"127.0.0.1", camera.Port()}, {"admin", "pw"}, {test::Patience()});
    std::optional<OnvifInfo> info = ReadOnvifInfo(client);
    ASSERT_TRUE(info) << client.Error().text;
    using namespace std::chrono;
    long long now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(static_cast<double>(info->clockOffset), static_cast<double>(1000000000 - now), 5.0);
    EXPECT_EQ(info->device.serial, "S1");
    std::vector<std::string> requests = camera.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("wsse:Security"), std::string::npos) << "the clock is read without a login";
    std::size_t created = requests[1].find("<wsu:Created>2001-09-09T01:4");
    EXPECT_NE(created, std::string::npos) << requests[1];
}

} // namespace
} // namespace trelvik

// The ONVIF client's pure parts: digests against vectors computed with openssl on
// the command line and RFC 7616's own, the SOAP answers it reads, the HTTP
// answers it takes, and the snapshot checks.
#include "onvif/http_digest.h"
#include "onvif/http_exchange.h"
#include "onvif/onvif_client.h"
#include "onvif/snapshot.h"
#include "onvif/soap_message.h"
#include "platform/hashing.h"

#include <gtest/gtest.h>

#include <chrono>

namespace trelvik {
namespace {

using namespace std::string_literals;

TEST(Hashing, MatchesKnownDigests)
{
    struct Row {
        HashKind kind;
        std::string input;
        std::string hex;
    } rows[] = {
        {HashKind::kMd5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {HashKind::kSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {HashKind::kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {HashKind::kMd5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {HashKind::kSha1, "\0\xff"s, "aa3e5dcdd77b153f2e59bd0d8794fde33cb4e486"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(HashHex(row.kind, row.input), row.hex) << row.input;
        EXPECT_EQ(HashBytes(row.kind, row.input).size(), row.hex.size() / 2);
    }
}

TEST(Hashing, RandomBytesAreFreshEachTime)
{
    std::optional<std::string> a = RandomBytes(16);
    std::optional<std::string> b = RandomBytes(16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 16u);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(RandomBytes(0), std::string());
}

TEST(WsSecurity, PasswordDigestMatchesOpenssl)
{
    // (printf '\x00...\x0f'; printf 2026-12-18T10:25:08Z; printf 'onvif pass') | openssl dgst -sha1 -binary | base64
    std::string nonce;
    for (int i = 0; i < 16; ++i)
        nonce += static_cast<char>(i);
    EXPECT_EQ(PasswordDigest(nonce, "2026-12-18T10:25:08Z", "onvif pass"), "xWTeGMoKAtU2zqrMVZgsZFxRm30=");
}

TEST(WsSecurity, HeaderCarriesTheTokenAndNoPlainPassword)
{
    std::string header = UsernameTokenHeader("ad<min", "secret", "0123456789abcdef", "2026-12-18T10:25:08Z");
    EXPECT_NE(header.find("<wsse:Username>ad&lt;min</wsse:Username>"), std::string::npos);
    EXPECT_NE(header.find("#PasswordDigest\">" + PasswordDigest("0123456789abcdef", "2026-12-18T10:25:08Z", "secret")),
              std::string::npos);
    EXPECT_NE(header.find("<wsu:Created>2026-12-18T10:25:08Z</wsu:Created>"), std::string::npos);
    EXPECT_EQ(header.find("secret"), std::string::npos);
}

TEST(WsSecurity, CreatedIsUtcWithSeconds)
{
    using namespace std::chrono;
    EXPECT_EQ(FormatUtcTime(system_clock::time_point(seconds(0))), "1970-01-01T00:00:00Z");
    EXPECT_EQ(FormatUtcTime(system_clock::time_point(seconds(1797589508))), "2026-12-18T10:25:08Z");
}

TEST(HttpDigest, Rfc7616Vectors)
{
    struct Row {
        const char* algorithm;
        const char* response;
    } rows[] = {
        {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
        {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
    };
    for (const Row& row : rows) {
        std::string value = std::string("Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=") +
                            row.algorithm +
                            ", nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                            "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
        std::optional<DigestChallenge> challenge = ParseDigestChallenge(value);
        ASSERT_TRUE(challenge) << row.algorithm;
        EXPECT_TRUE(challenge->qopAuth);
        std::string authorization = DigestAuthorization(*challenge, "Mufasa", "Circle of Life", "GET", "/dir/index.html",
                                                        "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", 1);
        EXPECT_NE(authorization.find(std::string("response=\"") + row.response + "\""), std::string::npos)
            << authorization;
        EXPECT_NE(authorization.find("nc=00000001"), std::string::npos);
        EXPECT_NE(authorization.find("opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""), std::string::npos);
    }
}

TEST(HttpDigest, WithoutQopTheOlderResponseIsSent)
{
    // HA1, HA2 and MD5(HA1:nonce:HA2) computed with openssl dgst -md5.
    std::optional<DigestChallenge> challenge =
        ParseDigestChallenge("Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"");
    ASSERT_TRUE(challenge);
    EXPECT_FALSE(challenge->qopAuth);
    std::string authorization =
        DigestAuthorization(*challenge, "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "unused", 1);
    EXPECT_NE(authorization.find("response=\"670fd8c2df070c60b045671b8b24ff02\""), std::string::npos);
    EXPECT_EQ(authorization.find("qop="), std::string::npos);
}

TEST(HttpDigest, ChallengesThisClientCannotAnswerAreNotTaken)
{
    struct Row {
        const char* name;
        const char* value;
        bool taken;
    } rows[] = {
        {"basic", "Basic realm=\"cam\"", false},
        {"no nonce", "Digest realm=\"cam\", qop=\"auth\"", false},
        {"auth-int alone", "Digest realm=\"cam\", nonce=\"n\", qop=\"auth-int\"", false},
        {"session variant", "Digest realm=\"cam\", nonce=\"n\", algorithm=MD5-sess", false},
        {"unknown algorithm", "Digest realm=\"cam\", nonce=\"n\", algorithm=SHA-512-256", false},
        {"unterminated quote", "Digest realm=\"cam, nonce=\"n", false},
        {"lower case scheme, escaped quote", "digest realm=\"a\\\"b\", nonce=n, stale=TRUE", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ParseDigestChallenge(row.value).has_value(), row.taken) << row.name;
    std::optional<DigestChallenge> escaped = ParseDigestChallenge(rows[6].value);
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->realm, "a\"b");
    EXPECT_TRUE(escaped->stale);
}

TEST(HttpDigest, Sha256IsPickedBeforeMd5)
{
    std::optional<DigestChallenge> picked = PickDigestChallenge(
        {"Basic realm=\"x\"", "Digest realm=\"x\", nonce=\"a\", algorithm=MD5, qop=\"auth\"",
         "Digest realm=\"x\", nonce=\"b\", algorithm=SHA-256, qop=\"auth\""});
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->algorithm, HashKind::kSha256);
    EXPECT_EQ(picked->nonce, "b");
    EXPECT_FALSE(PickDigestChallenge({"Basic realm=\"x\""}));
}

constexpr const char* kEnvelopeStart =
    "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:d=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:m=\"http://www.onvif.org/ver10/media/wsdl\""
    " xmlns:s=\"http://www.onvif.org/ver10/schema\" xmlns:ter=\"http://www.onvif.org/ver10/error\"><e:Body>";
constexpr const char* kEnvelopeEnd = "</e:Body></e:Envelope>";

std::string Wrapped(const std::string& body)
{
    return kEnvelopeStart + body + kEnvelopeEnd;
}

TEST(SoapAnswer, DocumentsThatAreNotAnEnvelopeAreRefusedWithTheirReason)
{
    std::string deep;
    for (std::size_t i = 0; i < kSoapMaxDepth + 2; ++i)
        deep = "<a>" + deep + "</a>";
    std::string many = "<d:X>";
    for (std::size_t i = 0; i < kSoapMaxElements + 1; ++i)
        many += "<a/>";
    many += "</d:X>";
    struct Row {
        const char* name;
        std::string document;
        SoapReadError error;
    } rows[] = {
        {"malformed", "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>", SoapReadError::kNotXml},
        {"not XML at all", "HTTP/1.1 200 OK", SoapReadError::kNotXml},
        {"empty", "", SoapReadError::kNotXml},
        {"document type", "<!DOCTYPE e [<!ENTITY x \"y\">]><e>&x;</e>", SoapReadError::kNotXml},
        {"SOAP 1.1 namespace",
         "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><x/></e:Body></e:Envelope>",
         SoapReadError::kNotEnvelope},
        {"no namespace", "<Envelope><Body><x/></Body></Envelope>", SoapReadError::kNotEnvelope},
        {"empty body", Wrapped(""), SoapReadError::kNoBody},
        {"too deep", Wrapped(deep), SoapReadError::kTooDeep},
        {"too many elements", Wrapped(many), SoapReadError::kTooLarge},
    };
    for (const Row& row : rows) {
        SoapReadError error = SoapReadError::kNone;
        EXPECT_FALSE(ReadSoapBody(row.document, error)) << row.name;
        EXPECT_EQ(error, row.error) << row.name;
    }
}

TEST(SoapAnswer, FaultGivesCodeInnermostSubcodeAndReason)
{
    SoapReadError error;
    std::optional<XmlElement> body = ReadSoapBody(
        Wrapped("<e:Fault><e:Code><e:Value>e:Sender</e:Value><e:Subcode><e:Value>ter:NotAuthorized</e:Value>"
                "<e:Subcode><e:Value>ter:FailedAuthentication</e:Value></e:Subcode></e:Subcode></e:Code>"
                "<e:Reason><e:Text xml:lang=\"en\"> Sender not authorized </e:Text></e:Reason></e:Fault>"),
        error);
    ASSERT_TRUE(body);
    std::optional<SoapFault> fault = ReadSoapFault(*body);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->code, "e:Sender");
    EXPECT_EQ(fault->subcode, "ter:FailedAuthentication");
    EXPECT_EQ(fault->reason, "Sender not authorized");
    EXPECT_TRUE(IsLoginFault(*fault));
    EXPECT_FALSE(IsLoginFault({"e:Receiver", "ter:ActionNotSupported", ""}));
    EXPECT_FALSE(ReadSoapFault(XmlElement{std::string(kDeviceNs), "Fault", {}, {}, {}}));
}

TEST(SoapAnswer, CameraClockFromUtcDateTime)
{
    auto utc = [](const std::string& time, const std::string& date, const char* ns = "s") -> std::optional<long long> {
        SoapReadError error;
        std::string n = ns;
        std::optional<XmlElement> body = ReadSoapBody(
            Wrapped("<d:GetSystemDateAndTimeResponse><d:SystemDateAndTime><" + n + ":UTCDateTime><" + n + ":Time>" +
                    time + "</" + n + ":Time><" + n + ":Date>" + date + "</" + n + ":Date></" + n +
                    ":UTCDateTime></d:SystemDateAndTime></d:GetSystemDateAndTimeResponse>"),
            error);
        return body ? ReadCameraUtc(*body) : std::nullopt;
    };
    const std::string time = "<s:Hour>10</s:Hour><s:Minute>25</s:Minute><s:Second>8</s:Second>";
    const std::string date = "<s:Year>2026</s:Year><s:Month>12</s:Month><s:Day>18</s:Day>";
    EXPECT_EQ(utc(time, date), 1797589508);
    EXPECT_EQ(utc("<s:Hour>0</s:Hour><s:Minute>0</s:Minute><s:Second>0</s:Second>",
                  "<s:Year>2024</s:Year><s:Month>2</s:Month><s:Day>29</s:Day>"),
              1709164800);
    EXPECT_FALSE(utc(time, "<s:Year>2026</s:Year><s:Month>13</s:Month><s:Day>18</s:Day>")) << "month out of range";
    EXPECT_FALSE(utc(time, "<s:Year>2026</s:Year><s:Month>12</s:Month>")) << "no day";
    EXPECT_FALSE(utc("<s:Hour>-1</s:Hour><s:Minute>0</s:Minute><s:Second>0</s:Second>", date)) << "a sign";
    EXPECT_FALSE(utc(time, date, "d")) << "fields in the device namespace, not the schema's";
}

TEST(SoapAnswer, DeviceInformationNamesTheFieldItLacks)
{
    SoapReadError error;
    std::string fields = "<d:Manufacturer>Acme</d:Manufacturer><d:Model>C1</d:Model><d:FirmwareVersion>1.0"
                         "</d:FirmwareVersion><d:SerialNumber>S1</d:SerialNumber>";
    std::optional<XmlElement> whole = ReadSoapBody(
        Wrapped("<d:GetDeviceInformationResponse>" + fields + "<d:HardwareId>H</d:HardwareId>"
                "</d:GetDeviceInformationResponse>"),
        error);
    ASSERT_TRUE(whole);
    std::string missing;
    std::optional<OnvifDeviceInformation> info = ReadDeviceInformation(*whole, missing);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->manufacturer, "Acme");
    EXPECT_EQ(info->firmware, "1.0");
    EXPECT_EQ(info->hardwareId, "H");

    std::optional<XmlElement> lacking =
        ReadSoapBody(Wrapped("<d:GetDeviceInformationResponse>" + fields + "</d:GetDeviceInformationResponse>"), error);
    ASSERT_TRUE(lacking);
    EXPECT_FALSE(ReadDeviceInformation(*lacking, missing));
    EXPECT_EQ(missing, "HardwareId");

    std::optional<XmlElement> other = ReadSoapBody(Wrapped("<m:GetDeviceInformationResponse/>"), error);
    ASSERT_TRUE(other);
    EXPECT_FALSE(ReadDeviceInformation(*other, missing)) << "the media namespace";
}

TEST(SoapAnswer, ProfilesWithAndWithoutAVideoEncoder)
{
    SoapReadError error;
    std::optional<XmlElement> body = ReadSoapBody(
        Wrapped("<m:GetProfilesResponse><m:Profiles token=\"main\" fixed=\"true\"><s:Name>Main</s:Name>"
                "<s:VideoEncoderConfiguration token=\"v\"><s:Encoding>H265</s:Encoding><s:Resolution><s:Width>2560"
                "</s:Width><s:Height>1440</s:Height></s:Resolution><s:RateControl><s:FrameRateLimit>30"
                "</s:FrameRateLimit></s:RateControl></s:VideoEncoderConfiguration></m:Profiles>"
                "<m:Profiles token=\"audio\"><s:Name>Audio only</s:Name></m:Profiles></m:GetProfilesResponse>"),
        error);
    ASSERT_TRUE(body);
    std::string missing;
    std::optional<std::vector<OnvifProfile>> profiles = ReadProfiles(*body, missing);
    ASSERT_TRUE(profiles);
    ASSERT_EQ(profiles->size(), 2u);
    EXPECT_EQ((*profiles)[0].token, "main");
    EXPECT_EQ((*profiles)[0].encoding, "H265");
    EXPECT_EQ((*profiles)[0].width, 2560);
    EXPECT_EQ((*profiles)[0].height, 1440);
    EXPECT_EQ((*profiles)[0].fps, 30);
    EXPECT_EQ((*profiles)[1].name, "Audio only");
    EXPECT_EQ((*profiles)[1].encoding, "");

    std::optional<XmlElement> noToken =
        ReadSoapBody(Wrapped("<m:GetProfilesResponse><m:Profiles><s:Name>x</s:Name></m:Profiles></m:GetProfilesResponse>"),
                     error);
    ASSERT_TRUE(noToken);
    EXPECT_FALSE(ReadProfiles(*noToken, missing));
    EXPECT_EQ(missing, "Profiles@token");
}

TEST(SoapAnswer, MediaAddressFromCapabilitiesOrServices)
{
    SoapReadError error;
    std::optional<XmlElement> capabilities = ReadSoapBody(
        Wrapped("<d:GetCapabilitiesResponse><d:Capabilities><s:Media><s:XAddr>http://10.0.0.5/onvif/Media</s:XAddr>"
                "</s:Media></d:Capabilities></d:GetCapabilitiesResponse>"),
        error);
    ASSERT_TRUE(capabilities);
    EXPECT_EQ(ReadMediaAddress(*capabilities), "http://10.0.0.5/onvif/Media");
    std::optional<XmlElement> services = ReadSoapBody(
        Wrapped("<d:GetServicesResponse><d:Service><d:Namespace>http://www.onvif.org/ver10/device/wsdl</d:Namespace>"
                "<d:XAddr>http://h/dev</d:XAddr></d:Service><d:Service><d:Namespace>"
                "http://www.onvif.org/ver10/media/wsdl</d:Namespace><d:XAddr>http://h/media</d:XAddr></d:Service>"
                "</d:GetServicesResponse>"),
        error);
    ASSERT_TRUE(services);
    EXPECT_EQ(ReadMediaAddress(*services), "http://h/media");

    struct Row {
        std::string address;
        std::optional<std::string> path;
    } rows[] = {
        {"http://10.0.0.5/onvif/Media", "/onvif/Media"},
        {"HTTP://10.0.0.5:8080/m?x=1", "/m?x=1"},
        {"http://10.0.0.5", "/"},
        {"https://10.0.0.5/m", std::nullopt},
        {"ftp://x/", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HttpAddressPath(row.address), row.path) << row.address;
}

TEST(StreamUri, LoginIsWrittenInOnlyWhereThereIsNone)
{
    struct Row {
        const char* uri;
        const char* expected;
    } rows[] = {
        {"rtsp://10.0.0.5:554/live", "rtsp://ad%40min:p%3As%2Fw@10.0.0.5:554/live"},
        {"rtsp://u:p@10.0.0.5/live", "rtsp://u:p@10.0.0.5/live"},
        {"not an address", "not an address"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(UriWithLogin(row.uri, "ad@min", "p:s/w"), row.expected) << row.uri;
}

TEST(HttpAnswer, ReadsLengthChunksAndClose)
{
    struct Row {
        const char* name;
        std::string bytes;
        bool closed;
        std::size_t limit;
        AnswerProgress progress;
        std::string body;
    } rows[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, 100, AnswerProgress::kWhole, "hello"},
        {"length, not yet", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", false, 100, AnswerProgress::kNeedMore, ""},
        {"length, closed early", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true, 100, AnswerProgress::kCutShort, ""},
        {"length over the bound", "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n", false, 100,
         AnswerProgress::kTooLarge, ""},
        {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, 100,
         AnswerProgress::kMalformed, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, 100, AnswerProgress::kMalformed, ""},
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\n\r\n", false,
         100, AnswerProgress::kWhole, "hello"},
        {"chunks, not yet", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n", false, 100,
         AnswerProgress::kNeedMore, ""},
        {"chunk over the bound", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n", true, 100,
         AnswerProgress::kTooLarge, ""},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", true, 100,
         AnswerProgress::kMalformed, ""},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, 100, AnswerProgress::kWhole, "all of it"},
        {"until close, over the bound", "HTTP/1.0 200 OK\r\n\r\n" + std::string(101, 'x'), false, 100,
         AnswerProgress::kTooLarge, ""},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, 100, AnswerProgress::kMalformed, ""},
        {"endless head", "HTTP/1.1 200 OK\r\nX: " + std::string(kAnswerHeadLimit, 'a'), false, 100,
         AnswerProgress::kMalformed, ""},
        {"closed in the head", "HTTP/1.1 200 OK\r\n", true, 100, AnswerProgress::kCutShort, ""},
    };
    for (const Row& row : rows) {
        HttpExchangeAnswer answer;
        EXPECT_EQ(ReadHttpAnswer(row.bytes, row.closed, row.limit, answer), row.progress) << row.name;
        if (row.progress == AnswerProgress::kWhole) {
            EXPECT_EQ(answer.body, row.body) << row.name;
            EXPECT_EQ(answer.code, 200) << row.name;
        }
    }
}

TEST(HttpAnswer, RequestIsRefusedWhenAFieldWouldBreakALine)
{
    HttpExchangeRequest request;
    request.host = "10.0.0.5";
    request.path = "/onvif/device_service";
    request.contentType = "application/soap+xml; charset=utf-8";
    request.body = "<x/>";
    std::optional<std::string> bytes = FormatExchangeRequest(request);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->starts_with("POST /onvif/device_service HTTP/1.1\r\nHost: 10.0.0.5\r\n"));
    EXPECT_NE(bytes->find("Content-Length: 4\r\n"), std::string::npos);
    EXPECT_TRUE(bytes->ends_with("\r\n\r\n<x/>"));
    for (auto change : {+[](HttpExchangeRequest& r) { r.path = "/a b"; }, +[](HttpExchangeRequest& r) { r.path = "a"; },
                        +[](HttpExchangeRequest& r) { r.authorization = "Digest x\r\nX-Evil: 1"; }}) {
        HttpExchangeRequest broken = request;
        change(broken);
        EXPECT_FALSE(FormatExchangeRequest(broken));
    }
}

std::string Jpeg(const std::string& segments, const std::string& tail = "\xFF\xDA\x00\x02" "data\xFF\xD9"s)
{
    return "\xFF\xD8" + segments + tail;
}

TEST(Snapshot, JpegNeedsStartFrameHeaderAndEnd)
{
    const std::string sof0 = "\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00"s;
    const std::string sof2 = "\xFF\xC2\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00"s;
    const std::string dht = "\xFF\xC4\x00\x03\x00"s;
    const std::string app0 = "\xFF\xE0\x00\x04JF"s;
    struct Row {
        const char* name;
        std::string bytes;
        bool jpeg;
    } rows[] = {
        {"baseline", Jpeg(app0 + sof0), true},
        {"progressive, fill bytes", Jpeg("\xFF" + app0 + sof2), true},
        {"only a Huffman table (C4 is no frame)", Jpeg(app0 + dht), false},
        {"no end marker", Jpeg(app0 + sof0, "\xFF\xDA\x00\x02" "data"s), false},
        {"no start marker", Jpeg(app0 + sof0).substr(2), false},
        {"segment longer than the file", Jpeg("\xFF\xE0\x7F\xFF"s), false},
        {"HTML", "<html>no picture</html>", false},
        {"empty", "", false},
        {"markers alone", "\xFF\xD8\xFF\xD9", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsJpeg(row.bytes), row.jpeg) << row.name;
}

TEST(Snapshot, AddressMustBeHttpToTheCameraItself)
{
    struct Row {
        const char* uri;
        SnapshotRefusal refusal;
        uint16_t port;
        const char* path;
    } rows[] = {
        {"http://10.0.0.5/snap.jpg", SnapshotRefusal::kNone, 80, "/snap.jpg"},
        {"HTTP://10.0.0.5:8080/cgi?ch=1#x", SnapshotRefusal::kNone, 8080, "/cgi?ch=1"},
        {"http://10.0.0.5", SnapshotRefusal::kNone, 80, "/"},
        {"rtsp://10.0.0.5/snap", SnapshotRefusal::kNotHttp, 0, ""},
        {"https://10.0.0.5/snap.jpg", SnapshotRefusal::kNotHttp, 0, ""},
        {"http://10.0.0.6/snap.jpg", SnapshotRefusal::kOtherHost, 0, ""},
        {"http://camera.local/snap.jpg", SnapshotRefusal::kOtherHost, 0, ""},
        {"http://10.0.0.5@10.0.0.6/snap.jpg", SnapshotRefusal::kOtherHost, 0, ""},
        {"http://u:p@10.0.0.5/snap.jpg", SnapshotRefusal::kOtherHost, 0, ""},
        {"http://10.0.0.5:99999/snap.jpg", SnapshotRefusal::kOtherHost, 0, ""},
        {"http://010.0.0.5/snap.jpg", SnapshotRefusal::kOtherHost, 0, ""},
    };
    for (const Row& row : rows) {
        SnapshotRefusal refusal = SnapshotRefusal::kNone;
        std::optional<SnapshotAddress> address = CheckSnapshotAddress(row.uri, "10.0.0.5", refusal);
        EXPECT_EQ(refusal, row.refusal) << row.uri;
        EXPECT_EQ(address.has_value(), row.refusal == SnapshotRefusal::kNone) << row.uri;
        if (address) {
            EXPECT_EQ(address->port, row.port) << row.uri;
            EXPECT_EQ(address->path, row.path) << row.uri;
        }
    }
}

} // namespace
} // namespace trelvik

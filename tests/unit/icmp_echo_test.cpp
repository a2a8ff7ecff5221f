#include "platform/icmp_echo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace trelvik {
namespace {

TEST(IcmpEchoTest, DefaultTimeoutIsTwoSeconds)
{
    EXPECT_EQ(kDefaultPingTimeout, std::chrono::milliseconds(2000));
}

TEST(IcmpEchoTest, ChecksumOfTheRfc1071Example)
{
    const std::vector<uint8_t> bytes{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(InternetChecksum(bytes), 0x220D);
    const std::vector<uint8_t> odd{0x01};
    EXPECT_EQ(InternetChecksum(odd), 0xFEFF);
}

TEST(IcmpEchoTest, RequestCarriesTheTwelveDataBytes)
{
    std::vector<uint8_t> request = BuildEchoRequest(0x1234, 0xABCD);
    ASSERT_EQ(request.size(), 20u);
    EXPECT_EQ(request[0], kIcmpEchoRequest);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(request[4], 0x12);
    EXPECT_EQ(request[5], 0x34);
    EXPECT_EQ(request[6], 0xAB);
    EXPECT_EQ(request[7], 0xCD);
    EXPECT_EQ(std::memcmp(request.data() + 8, "Data Buffer\0", 12), 0);
    EXPECT_EQ(InternetChecksum(request), 0) << "the checksum field must make the packet sum to zero";
}

// An ICMP message as a raw socket sees it: behind an IPv4 header of `ipWords` words.
std::vector<uint8_t> WithIpHeader(std::vector<uint8_t> icmp, int ipWords = 5)
{
    std::vector<uint8_t> packet(static_cast<std::size_t>(ipWords) * 4, 0);
    packet[0] = static_cast<uint8_t>(0x40 | ipWords);
    packet[9] = 1; // ICMP
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    return packet;
}

std::vector<uint8_t> Icmp(uint8_t type, uint16_t id, uint16_t seq, uint8_t code = 0)
{
    std::vector<uint8_t> icmp = BuildEchoRequest(id, seq);
    icmp[0] = type;
    icmp[1] = code;
    return icmp;
}

struct MatchCase {
    const char* name;
    std::vector<uint8_t> packet;
    EchoSocketKind kind;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class EchoReplyMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(EchoReplyMatchTest, OnlyTheReplyToThisRequestCounts)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(IsMatchingEchoReply(c.packet, c.kind, 0x1234, 7), c.matches);
}

const MatchCase kMatchCases[] = {
    {"RawReply", WithIpHeader(Icmp(kIcmpEchoReply, 0x1234, 7)), EchoSocketKind::kRaw, true},
    {"RawReplyBehindIpOptions", WithIpHeader(Icmp(kIcmpEchoReply, 0x1234, 7), 6), EchoSocketKind::kRaw, true},
    {"RawOwnRequestSeenOnLoopback", WithIpHeader(Icmp(kIcmpEchoRequest, 0x1234, 7)), EchoSocketKind::kRaw,
     false},
    {"RawReplyToAnotherProcess", WithIpHeader(Icmp(kIcmpEchoReply, 0x4321, 7)), EchoSocketKind::kRaw, false},
    {"RawReplyToAnEarlierRequest", WithIpHeader(Icmp(kIcmpEchoReply, 0x1234, 6)), EchoSocketKind::kRaw, false},
    {"RawDestinationUnreachable", WithIpHeader(Icmp(3, 0x1234, 7, 1)), EchoSocketKind::kRaw, false},
    {"RawTruncatedIpHeader", std::vector<uint8_t>{0x45, 0, 0, 0}, EchoSocketKind::kRaw, false},
    {"RawTruncatedIcmp", WithIpHeader(std::vector<uint8_t>{0, 0, 0, 0}), EchoSocketKind::kRaw, false},
    {"RawNotIpv4", [] { auto p = WithIpHeader(Icmp(kIcmpEchoReply, 0x1234, 7)); p[0] = 0x65; return p; }(),
     EchoSocketKind::kRaw, false},
    {"DatagramReply", Icmp(kIcmpEchoReply, 0x1234, 7), EchoSocketKind::kDatagram, true},
    {"DatagramReplyWithSystemChosenIdentifier", Icmp(kIcmpEchoReply, 0x0999, 7), EchoSocketKind::kDatagram,
     true},
    {"DatagramOtherSequence", Icmp(kIcmpEchoReply, 0x1234, 8), EchoSocketKind::kDatagram, false},
    {"DatagramNonZeroCode", Icmp(kIcmpEchoReply, 0x1234, 7, 1), EchoSocketKind::kDatagram, false},
    {"DatagramShort", std::vector<uint8_t>{0, 0, 0, 0, 0x12, 0x34, 0}, EchoSocketKind::kDatagram, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, EchoReplyMatchTest, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

TEST(IcmpEchoTest, LoopbackAnswers)
{
    PingResult result = PingAddress("127.0.0.1", std::chrono::milliseconds(2000));
    if (result.outcome == PingOutcome::kNotChecked && result.failure == PingFailure::kNotPermitted)
        GTEST_SKIP() << "this user may open no ICMP socket here: " << result.systemError;
    EXPECT_EQ(result.outcome, PingOutcome::kAnswered) << result.systemError;
}

TEST(IcmpEchoTest, TextThatIsNoAddressIsNotCheckedRatherThanFree)
{
    PingResult result = PingAddress("name.invalid", std::chrono::milliseconds(100));
    EXPECT_EQ(result.outcome, PingOutcome::kNotChecked);
    EXPECT_EQ(result.failure, PingFailure::kNotResolved);
}

TEST(IcmpEchoTest, ManyAddressesAreCheckedAtOnceAndEachReplyFindsItsRequest)
{
    // Every one of 127.0.0.0/8 answers on loopback; a reply must reach its own address.
    std::vector<std::string> addresses{"127.0.0.1", "no.such.name", "127.0.5.9"};
    for (int i = 1; i <= 60; ++i)
        addresses.push_back("127.0.6." + std::to_string(i));
    std::vector<PingResult> results = PingAddresses(addresses, std::chrono::milliseconds(5000));
    ASSERT_EQ(results.size(), addresses.size());
    if (results[0].failure == PingFailure::kNotPermitted)
        GTEST_SKIP() << "this user may open no ICMP socket here: " << results[0].systemError;
    EXPECT_EQ(results[1].outcome, PingOutcome::kNotChecked);
    EXPECT_EQ(results[1].failure, PingFailure::kNotResolved);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i == 1)
            continue;
        EXPECT_EQ(results[i].outcome, PingOutcome::kAnswered) << addresses[i] << " " << results[i].systemError;
    }
}

} // namespace
} // namespace trelvik

#include "cli/upgrade_commands.h"
#include "sim/crc32.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_stream.h"
#include "upgrade/upgrade_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

using namespace trelvik;

namespace {

struct HeaderCase {
    const char* name;
    std::uint32_t size;
    std::string expected;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class UpgradeHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(UpgradeHeader, HasTheExactBytes)
{
    const HeaderCase& c = GetParam();
    EXPECT_EQ(FormatUpgradeHeader(c.size), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, UpgradeHeader,
    testing::Values(HeaderCase{"one_byte", 1, "CMD:UPGRADE MCTP/1.0 CS\n@1@\nEND\n"},
                    HeaderCase{"one_block", 1280, "CMD:UPGRADE MCTP/1.0 CS\n@1280@\nEND\n"},
                    HeaderCase{"one_mebibyte", 1048576, "CMD:UPGRADE MCTP/1.0 CS\n@1048576@\nEND\n"},
                    HeaderCase{"two_gibibytes", 2147483648u, "CMD:UPGRADE MCTP/1.0 CS\n@2147483648@\nEND\n"},
                    HeaderCase{"largest", 4294967295u, "CMD:UPGRADE MCTP/1.0 CS\n@4294967295@\nEND\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpgradeHeader, OfOneMebibyteIs38Bytes)
{
    EXPECT_EQ(FormatUpgradeHeader(1048576).size(), 38u);
}

struct ReplyCase {
    const char* name;
    std::string reply;
    int expected;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class FinalReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(FinalReply, GivesTheResult)
{
    EXPECT_EQ(ParseUpgradeFinalReply(GetParam().reply), GetParam().expected) << "reply: " << GetParam().reply;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FinalReply,
    testing::Values(ReplyCase{"status_0", "@0@", 0}, ReplyCase{"status_1", "@1@", 1}, ReplyCase{"status_7", "@7@", 7},
                    ReplyCase{"text_around", "UPGRADE @0@ OK\r\n", 0},
                    ReplyCase{"no_at_sign", "UPGRADE DONE\n", kUpgradeNoFinalReply},
                    ReplyCase{"one_at_sign", "@0", kUpgradeNoFinalReply}, ReplyCase{"empty", "", kUpgradeNoFinalReply},
                    ReplyCase{"letters_between", "@ok@", 0}, ReplyCase{"nothing_between", "@@", 0},
                    ReplyCase{"blanks_and_sign", "@ \t+12x@", 12}, ReplyCase{"negative", "@-3@", -3},
                    ReplyCase{"digits_then_letters", "@42abc@", 42}, ReplyCase{"third_at_sign", "@5@6@", 5},
                    ReplyCase{"overflow_clamped", "@99999999999@", INT_MAX},
                    ReplyCase{"underflow_clamped", "@-99999999999@", INT_MIN},
                    ReplyCase{"ends_at_zero_byte", std::string("@3\0@", 4), kUpgradeNoFinalReply},
                    ReplyCase{"zero_byte_before", std::string("\0@0@", 4), kUpgradeNoFinalReply}),
    [](const auto& info) { return std::string(info.param.name); });

struct MessageCase {
    const char* name;
    int result;
    std::string_view expected;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class ResultMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(ResultMessage, IsTheFrontEndsText)
{
    EXPECT_EQ(UpgradeResultMessage(GetParam().result), GetParam().expected);
}

constexpr std::string_view kNetwork = "网络异常，升级包上传失败 ！ ";

INSTANTIATE_TEST_SUITE_P(
    Table, ResultMessage,
    testing::Values(MessageCase{"accepted", 0, "升级文件上传成功，设备正在升级 ... ..."},
                    MessageCase{"format_refused", 1, "升级文件格式错误  ！ "},
                    MessageCase{"other_status", 7, kNetwork}, MessageCase{"negative_status", -1, kNetwork},
                    MessageCase{"file_not_opened", 102, kNetwork}, MessageCase{"empty", 103, kNetwork},
                    MessageCase{"too_large", 104, kUpgradeTooLargeMessage},
                    MessageCase{"read_failed", 105, kNetwork}, MessageCase{"resolve", 201, kNetwork},
                    MessageCase{"socket", 202, kNetwork}, MessageCase{"connect", 203, kNetwork},
                    MessageCase{"no_ack", 204, kNetwork}, MessageCase{"send", 205, kNetwork},
                    MessageCase{"no_reply", 400, kNetwork},
                    MessageCase{"cancelled", 206, kUpgradeCancelledMessage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpgradeMessages, StartTextIsTheDialogs)
{
    EXPECT_EQ(kUpgradeStartMessage, "开始上传升级文件 ");
}

TEST(UpgradeTimeouts, DefaultToTwentySeconds)
{
    UpgradeTimeouts timeouts;
    EXPECT_EQ(timeouts.connect.count(), 20000);
    EXPECT_EQ(timeouts.send.count(), 20000);
    EXPECT_EQ(timeouts.receive.count(), 20000);
}

// A device stand-in: records every send, answers receives from a script.
class ScriptedChannel : public UpgradeChannel {
public:
    struct Answer {
        std::ptrdiff_t result; // > 0: deliver `text`
        std::string text;
    };

    std::ptrdiff_t Send(std::span<const std::byte> data) override
    {
        sends.emplace_back(reinterpret_cast<const char*>(data.data()), data.size());
        if (shortSendAt && sends.size() == shortSendAt)
            return static_cast<std::ptrdiff_t>(data.size()) - 1;
        return static_cast<std::ptrdiff_t>(data.size());
    }

    std::ptrdiff_t Receive(std::span<std::byte> buffer) override
    {
        receiveSizes.push_back(buffer.size());
        if (answers.empty())
            return 0;
        Answer answer = answers.front();
        answers.pop_front();
        if (answer.result <= 0)
            return answer.result;
        std::size_t n = std::min(answer.text.size(), buffer.size());
        std::memcpy(buffer.data(), answer.text.data(), n);
        return static_cast<std::ptrdiff_t>(n);
    }

    std::vector<std::string> sends;
    std::vector<std::size_t> receiveSizes;
    std::deque<Answer> answers;
    std::size_t shortSendAt = 0; // 1-based index of a send that falls one byte short
};

std::string Package(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    return bytes;
}

struct BlockCase {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> blocks;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class PackageBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(PackageBlocks, FollowTheHeaderInBlocksOfAtMostOneBlock)
{
    const BlockCase& c = GetParam();
    const std::string package = Package(c.size);
    std::istringstream file(package);
    ScriptedChannel channel;
    channel.answers = {{1, "ACK"}, {1, "@0@"}};

    ASSERT_EQ(RunUpgradeExchange(channel, file, static_cast<std::uint32_t>(c.size)), kUpgradeAccepted);

    ASSERT_EQ(channel.sends.size(), c.blocks.size() + 1);
    EXPECT_EQ(channel.sends[0], FormatUpgradeHeader(static_cast<std::uint32_t>(c.size)));
    std::string data;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        EXPECT_EQ(channel.sends[i + 1].size(), c.blocks[i]) << "block " << i;
        data += channel.sends[i + 1];
    }
    EXPECT_EQ(data, package);
    // Each reply is one receive of at most 1024 bytes.
    EXPECT_EQ(channel.receiveSizes, (std::vector<std::size_t>{1024, 1024}));
}

constexpr std::size_t kBlock = kUpgradeBlockBytes;

INSTANTIATE_TEST_SUITE_P(Boundaries, PackageBlocks,
                         testing::Values(BlockCase{"one_byte", 1, {1}}, BlockCase{"just_under", kBlock - 1, {kBlock - 1}},
                                         BlockCase{"exactly_one_block", kBlock, {kBlock}},
                                         BlockCase{"one_block_and_a_byte", kBlock + 1, {kBlock, 1}},
                                         BlockCase{"two_blocks", 2 * kBlock, {kBlock, kBlock}},
                                         BlockCase{"three_partial", 2 * kBlock + 440, {kBlock, kBlock, 440}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Four blocks, the last one short.
constexpr std::uint32_t kAnnounced = 3 * kBlock + 160;

struct ExchangeFault {
    const char* name;
    std::deque<ScriptedChannel::Answer> answers;
    std::size_t shortSendAt;
    std::size_t fileBytes; // of the kAnnounced announced
    int expected;
    std::size_t expectedSends;
};

void PrintTo(const ExchangeFault& c, std::ostream* os) { *os << c.name; }

class ExchangeFaults : public testing::TestWithParam<ExchangeFault> {};

TEST_P(ExchangeFaults, EndWithTheCodeOfTheStep)
{
    const ExchangeFault& c = GetParam();
    std::istringstream file(Package(c.fileBytes));
    ScriptedChannel channel;
    channel.answers = c.answers;
    channel.shortSendAt = c.shortSendAt;
    std::uint64_t lastSent = 0;
    bool allSentReported = false;
    auto progress = [&](std::uint64_t sent, std::uint64_t total) {
        lastSent = sent;
        allSentReported = allSentReported || sent == total;
    };

    EXPECT_EQ(RunUpgradeExchange(channel, file, kAnnounced, progress), c.expected);
    EXPECT_EQ(channel.sends.size(), c.expectedSends) << "the exchange must stop at the failing step";
    bool everyByteSent = c.expected == kUpgradeNoFinalReply || (c.expected >= 0 && c.expected < 100);
    EXPECT_EQ(allSentReported, everyByteSent) << "last progress " << lastSent;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeFaults,
    testing::Values(
        ExchangeFault{"device_closed_before_ack", {{0, ""}}, 0, kAnnounced, kUpgradeNoAcknowledgement, 1},
        ExchangeFault{"ack_timed_out", {{-1, ""}}, 0, kAnnounced, kUpgradeNoAcknowledgement, 1},
        ExchangeFault{"header_send_short_then_no_ack", {{-1, ""}}, 1, kAnnounced, kUpgradeNoAcknowledgement, 1},
        ExchangeFault{"first_block_short", {{1, "A"}}, 2, kAnnounced, kUpgradeSendFailed, 2},
        ExchangeFault{"last_block_short", {{1, "A"}}, 5, kAnnounced, kUpgradeSendFailed, 5},
        ExchangeFault{"closed_without_reply", {{1, "A"}, {0, ""}}, 0, kAnnounced, kUpgradeNoFinalReply, 5},
        ExchangeFault{"reply_timed_out", {{1, "A"}, {-1, ""}}, 0, kAnnounced, kUpgradeNoFinalReply, 5},
        ExchangeFault{"reply_without_at_signs", {{1, "A"}, {1, "OK"}}, 0, kAnnounced, kUpgradeNoFinalReply, 5},
        ExchangeFault{"status_7", {{1, "A"}, {1, "@7@"}}, 0, kAnnounced, 7, 5},
        ExchangeFault{"file_shorter_than_announced", {{1, "A"}, {1, "@0@"}}, 0, 2 * kBlock + 500, kUpgradePackageReadFailed, 3},
        ExchangeFault{"file_longer_sends_only_announced", {{1, "A"}, {1, "@0@"}}, 0, 2 * kAnnounced, kUpgradeAccepted, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpgradeProgress, RunsFromZeroToTotalInSteps)
{
    constexpr std::size_t kSize = 1000 * 1000;
    std::istringstream file(Package(kSize));
    ScriptedChannel channel;
    channel.answers = {{1, "A"}, {1, "@0@"}};
    std::vector<std::uint64_t> calls;
    auto progress = [&](std::uint64_t sent, std::uint64_t total) {
        EXPECT_EQ(total, kSize);
        calls.push_back(sent);
    };

    ASSERT_EQ(RunUpgradeExchange(channel, file, kSize, progress), kUpgradeAccepted);

    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), 0u);
    EXPECT_EQ(calls.back(), kSize);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), kSize), 1);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GT(calls[i], calls[i - 1]);
        EXPECT_LE(calls[i] - calls[i - 1], kUpgradeProgressStep + kUpgradeBlockBytes);
    }
    // No more than one call per step, so that a window can keep up.
    EXPECT_LE(calls.size(), kSize / kUpgradeProgressStep + 2);
}

// A stop request is looked at before every block: stopped after the device took
// `stopAfter` sends, not one more block goes out. A step that fails after the
// stop (the connection was cut under it) is the stop's outcome too; a device that
// got every byte and answered keeps its verdict.
struct StopCase {
    const char* name;
    std::size_t stopAfter;   // sends (header included) before the stop request
    bool failingStepAfter;   // the next receive fails, as a cut connection's would
    int expected;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopRequest : public testing::TestWithParam<StopCase> {};

TEST_P(StopRequest, EndsBeforeTheNextBlockWithCancelled)
{
    const StopCase& c = GetParam();
    constexpr std::size_t kSize = 10 * kUpgradeBlockBytes;
    std::istringstream file(Package(kSize));
    std::stop_source stop;
    struct StoppingChannel : ScriptedChannel {
        std::stop_source* stop = nullptr;
        std::size_t stopAfter = 0;
        std::ptrdiff_t Send(std::span<const std::byte> data) override
        {
            std::ptrdiff_t taken = ScriptedChannel::Send(data);
            if (sends.size() == stopAfter)
                stop->request_stop();
            return taken;
        }
    } channel;
    channel.stop = &stop;
    channel.stopAfter = c.stopAfter;
    channel.answers = {{c.failingStepAfter ? -1 : 1, "ACK"}, {1, "@0@"}};

    EXPECT_EQ(RunUpgradeExchange(channel, file, kSize, {}, stop.get_token()), c.expected);
    EXPECT_EQ(channel.sends.size(), c.stopAfter);
}

INSTANTIATE_TEST_SUITE_P(Points, StopRequest,
                         testing::Values(StopCase{"after_the_header", 1, false, kUpgradeCancelled},
                                         StopCase{"header_then_a_cut_acknowledgement", 1, true, kUpgradeCancelled},
                                         StopCase{"after_the_first_block", 2, false, kUpgradeCancelled},
                                         StopCase{"after_the_last_block", 11, false, kUpgradeAccepted}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StopRequest, BeforeTheStartSendsNothing)
{
    std::istringstream file(Package(100));
    std::stop_source stop;
    stop.request_stop();
    ScriptedChannel channel;
    channel.answers = {{1, "ACK"}, {1, "@0@"}};
    EXPECT_EQ(RunUpgradeExchange(channel, file, 100, {}, stop.get_token()), kUpgradeCancelled);
    EXPECT_TRUE(channel.sends.empty());
}

struct TargetCase {
    const char* name;
    const char* text;
    bool valid;
    const char* host;
    int port;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class UpgradeTargetText : public testing::TestWithParam<TargetCase> {};

TEST_P(UpgradeTargetText, ParsesHostAndPort)
{
    const TargetCase& c = GetParam();
    auto target = cli::ParseUpgradeTarget(c.text);
    ASSERT_EQ(target.has_value(), c.valid) << c.text;
    if (target) {
        EXPECT_EQ(target->host, c.host);
        EXPECT_EQ(target->port, c.port);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpgradeTargetText,
    testing::Values(TargetCase{"host_only", "192.0.2.1", true, "192.0.2.1", 80},
                    TargetCase{"host_and_port", "127.0.0.1:8080", true, "127.0.0.1", 8080},
                    TargetCase{"port_zero", "127.0.0.1:0", true, "127.0.0.1", 0},
                    TargetCase{"name", "cam-1.local:81", true, "cam-1.local", 81},
                    TargetCase{"bare_ipv6", "::1", true, "::1", 80},
                    TargetCase{"bracketed_ipv6", "[::1]:8000", true, "::1", 8000},
                    TargetCase{"bracketed_no_port", "[fe80::1]", true, "fe80::1", 80},
                    TargetCase{"port_too_large", "127.0.0.1:65536", false, "", 0},
                    TargetCase{"negative_port", "127.0.0.1:-1", false, "", 0},
                    TargetCase{"port_with_letters", "127.0.0.1:80a", false, "", 0},
                    TargetCase{"empty_port", "127.0.0.1:", false, "", 0},
                    TargetCase{"empty_host", ":80", false, "", 0},
                    TargetCase{"unclosed_bracket", "[::1:80", false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A typed target names a host to connect to: nothing is refused before the connection.
TEST(TypedUpgradeTarget, IsNeverRefusedBeforeConnecting)
{
    for (const char* text : {"192.0.2.1", "cam-1.local:81", "[::1]:8000"})
        EXPECT_EQ(cli::ParseUpgradeTarget(text)->refused, std::nullopt) << text;
}

TEST(UpgradeParallelText, TakesWholeNumbersFromOneToSixteen)
{
    struct Case {
        const char* text;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {"1", 1},          {"4", 4},          {"16", 16},        {"0", std::nullopt},  {"17", std::nullopt},
        {"-1", std::nullopt}, {"+2", std::nullopt}, {" 2", std::nullopt}, {"2 ", std::nullopt}, {"2x", std::nullopt},
        {"1.5", std::nullopt}, {"", std::nullopt}, {"18446744073709551617", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::ParseUpgradeParallel(c.text), c.expected) << '"' << c.text << '"';
}

TEST(SimulatorCrc32, MatchesTheStandardCheckValueWholeAndInPieces)
{
    const std::string text = "123456789";
    EXPECT_EQ(sim::Crc32Update(0, text.data(), text.size()), 0xCBF43926u);
    const std::string package = Package(10007);
    std::uint32_t whole = sim::Crc32Update(0, package.data(), package.size());
    std::uint32_t pieces = 0;
    for (std::size_t at = 0; at < package.size(); at += 1281)
        pieces = sim::Crc32Update(pieces, package.data() + at, std::min<std::size_t>(1281, package.size() - at));
    EXPECT_EQ(pieces, whole);
}

} // namespace

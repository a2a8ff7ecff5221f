// Searches against trelvik-device over loopback only.
#include "discovery/search_rounds.h"
#include "discovery/search_session.h"
#include "platform/ipv4.h"
#include "tests/support/child_process.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

// Other simulators on this machine may answer too (a developer running several
// suites at once); count only the rows of the test's own fleet.
std::size_t RowsIn(const SearchSession& session, const std::string& prefix)
{
    const auto& rows = session.Devices().Rows();
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](const DeviceRecord& r) { return r.Ip().starts_with(prefix); }));
}

SearchTransport::InterfaceSource LoopbackOnly()
{
    return [] { return std::vector<LocalInterface>{{"lo", 0x7F000001}}; };
}

class LoopbackSearch : public ::testing::Test {
protected:
    std::unique_ptr<test::ChildProcess> StartFleet(std::vector<std::string> args)
    {
        args.insert(args.begin(), TRELVIK_DEVICE_PATH);
        args.push_back("--no-http");
        auto fleet = std::make_unique<test::ChildProcess>(args);
        EXPECT_TRUE(fleet->WaitForLine("ready", test::Patience())) << "trelvik-device did not start";
        return fleet;
    }

    CodePageConverter m_codec{"UTF-8"};
};

TEST_F(LoopbackSearch, EveryDeviceListedOnceAndUnlistedTypesLeftOut)
{
    auto fleet = StartFleet({"--count", "20", "--base-ip", "127.0.3.1", "--type", "IPCAMERA", "--type", "NVR",
                             "--type", "DVS", "--type", "DECODER", "--unlisted", "3"});
    SearchSession session(LoopbackOnly(), m_codec);
    ASSERT_EQ(session.Search(1500ms), 1u);

    const auto& rows = session.Devices().Rows();
    ASSERT_EQ(RowsIn(session, "127.0.3."), 20u);
    std::set<std::string> addresses;
    for (const DeviceRecord& row : rows) {
        addresses.insert(row.Ip());
        EXPECT_EQ(row.texts[kColType].find("ENCODER"), std::string::npos);
    }
    EXPECT_EQ(addresses.size(), rows.size());
    EXPECT_EQ(rows.front().texts[kColIndex], "1");
    EXPECT_EQ(rows.back().texts[kColIndex], std::to_string(rows.size()));
    // Every device answered the multicast and the broadcast copy; each shows once.
    EXPECT_GE(session.Transport().Stats().accepted, 2u * 23u);
}

TEST_F(LoopbackSearch, SecondSearchReusesSocketsAndStartsAfresh)
{
    auto fleet = StartFleet({"--count", "5", "--base-ip", "127.0.4.1"});
    SearchSession session(LoopbackOnly(), m_codec);
    ASSERT_EQ(session.Search(800ms), 1u);
    std::vector<Ipv4Endpoint> first = session.Transport().LiveSockets();
    ASSERT_EQ(RowsIn(session, "127.0.4."), 5u);

    ASSERT_EQ(session.Search(800ms), 1u);
    std::vector<Ipv4Endpoint> second = session.Transport().LiveSockets();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].port, second[0].port);
    EXPECT_EQ(RowsIn(session, "127.0.4."), 5u);
    EXPECT_EQ(session.Devices().Rows().front().texts[kColIndex], "1");
}

TEST_F(LoopbackSearch, FaultyDatagramsAndDelaysLoseNoDevice)
{
    auto fleet = StartFleet({"--count", "10", "--base-ip", "127.0.5.1", "--malformed", "--oversized",
                             "--random-delay-ms", "300"});
    SearchSession session(LoopbackOnly(), m_codec);
    ASSERT_EQ(session.Search(1500ms), 1u);
    EXPECT_EQ(RowsIn(session, "127.0.5."), 10u);
    DiscoveryStats stats = session.Transport().Stats();
    EXPECT_GE(stats.oversized, 20u);
    EXPECT_GE(stats.rejected, 20u);
    EXPECT_EQ(session.Transport().LiveSockets().size(), 1u) << "a long datagram must not retire the socket";
}

// Junk of every size, and our own request, sent straight at the search socket.
TEST(SearchTransportBadInput, JunkIsDroppedAndRepliesAmongItAreKept)
{
    std::atomic<int> notified{0};
    SearchTransport transport(LoopbackOnly(), [&] { ++notified; });
    transport.StartReceiving();
    transport.OpenSearchSockets();
    std::vector<Ipv4Endpoint> sockets = transport.LiveSockets();
    ASSERT_EQ(sockets.size(), 1u);
    Ipv4Endpoint target{0x7F000001, sockets[0].port};

    SocketHandle sender = OpenUdpSocket({0x7F000001, 0}, false);
    ASSERT_TRUE(sender.IsValid());
    SetSendBuffer(sender, 1 << 20);

    SearchReplyFields fields;
    fields.devType = "IPCAMERA";
    std::vector<uint8_t> junk(65507);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 400; ++n)
        lengths.push_back(n);
    for (std::size_t n = 401; n < 65507; n += 1499)
        lengths.push_back(n);
    lengths.push_back(65507);

    uint64_t sent = 0;
    int valid = 0;
    RequestBytes ownRequest = BuildSearchRequest(0x7F000001);
    for (std::size_t n : lengths) {
        ASSERT_TRUE(SendDatagram(sender, target, junk.data(), n)) << n;
        ++sent;
        if (n % 50 == 0) {
            fields.ipAddr = "10.9.9." + std::to_string(valid++);
            ReplyBlock reply = BuildSearchReply(fields);
            ASSERT_TRUE(SendDatagram(sender, target, reply.data(), reply.size()));
            ASSERT_TRUE(SendDatagram(sender, target, ownRequest.data(), ownRequest.size()));
            sent += 2;
        }
        // Pace the sender so that the test measures the receiver's rules, not buffer space.
        if (sent % 64 == 0) {
            auto deadline = std::chrono::steady_clock::now() + test::Patience();
            while (transport.Stats().datagrams < sent && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
        }
    }
    auto deadline = std::chrono::steady_clock::now() + test::Patience();
    while (transport.Stats().datagrams < sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);

    DiscoveryStats stats = transport.Stats();
    EXPECT_EQ(stats.datagrams, sent);
    EXPECT_EQ(stats.accepted, static_cast<uint64_t>(valid));
    EXPECT_EQ(transport.QueuedReplies(), static_cast<std::size_t>(valid));
    // The front end is woken per batch read, not per reply; it learns of them all the same.
    EXPECT_GE(notified.load(), 1);
    EXPECT_EQ(transport.LiveSockets().size(), 1u);
    EXPECT_EQ(transport.LiveSockets()[0].port, target.port);
    transport.Shutdown();
    EXPECT_EQ(transport.QueuedReplies(), 0u);
}

TEST(SearchTransportLifecycle, ShutdownWithoutStartAndTwice)
{
    SearchTransport never(LoopbackOnly(), nullptr);
    never.Shutdown();
    never.Shutdown();
    EXPECT_FALSE(never.IsReceiving());

    SearchTransport started(LoopbackOnly(), nullptr);
    started.StartReceiving();
    EXPECT_TRUE(started.IsReceiving());
    started.Shutdown();
    EXPECT_FALSE(started.IsReceiving());
    EXPECT_EQ(started.SendSearch(), 0u) << "nothing is sent after shutdown";
}

TEST(SearchTransportInterfaces, NoInterfaceNoSocketNothingSent)
{
    SearchTransport transport([] { return std::vector<LocalInterface>{}; }, nullptr);
    transport.StartReceiving();
    EXPECT_EQ(transport.SendSearch(), 0u);
}

TEST_F(LoopbackSearch, RepliesAreReadWhileTheSendPauseRuns)
{
    auto fleet = StartFleet({"--count", "50", "--base-ip", "127.0.43.1"});
    DiscoveryOptions options;
    // Long enough that a receive thread held up by the send loop could not hide it.
    options.timing.sendPause = 8s;
    SearchTransport transport(LoopbackOnly(), nullptr, options);
    transport.StartReceiving();
    std::atomic<bool> sendReturned{false};
    std::thread sender([&] {
        transport.SendSearch();
        sendReturned = true;
    });
    auto deadline = std::chrono::steady_clock::now() + 7s;
    while (transport.Stats().accepted < 100 && !sendReturned && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(transport.Stats().accepted, 100u) << "both copies of 50 replies, read during the pause";
    EXPECT_FALSE(sendReturned) << "the replies were read only after the send loop ended";
    sender.join();
}

TEST_F(LoopbackSearch, InterruptEndsTheRunningSearchAndEveryLaterOne)
{
    auto fleet = StartFleet({"--count", "3", "--base-ip", "127.0.45.1"});
    SearchSession session(LoopbackOnly(), m_codec);
    // Progress is reported once the search is sent: interrupt it from another
    // thread then, as a stop signal would. Without the interrupt it waits an hour.
    std::thread interrupter;
    std::size_t sockets = session.Search(
        1h,
        [&](const SearchProgress&) {
            if (!interrupter.joinable())
                interrupter = std::thread([&session] { session.Interrupt(); });
        },
        10ms);
    interrupter.join();
    EXPECT_EQ(sockets, 1u);
    EXPECT_TRUE(session.Interrupted());
    EXPECT_EQ(session.Search(1h), 1u) << "a later search is sent and ends at once";
}

// The window may be busy past the search's end in its progress report; the search
// ends by the clock all the same, instead of waiting for a report already overdue.
TEST_F(LoopbackSearch, ProgressReportThatOutlastsTheWaitStillEndsTheSearch)
{
    auto fleet = StartFleet({"--count", "1", "--base-ip", "127.0.46.1"});
    SearchSession session(LoopbackOnly(), m_codec);
    std::promise<std::size_t> result;
    std::future<std::size_t> done = result.get_future();
    std::thread searcher([&] {
        bool first = true;
        result.set_value(session.Search(
            300ms,
            [&](const SearchProgress&) {
                if (std::exchange(first, false))
                    std::this_thread::sleep_for(600ms);
            },
            100ms));
    });
    bool ended = done.wait_for(test::Patience()) == std::future_status::ready;
    if (!ended)
        session.Interrupt(); // lets the test end and say so
    searcher.join();
    ASSERT_TRUE(ended) << "the search never ended";
    EXPECT_EQ(done.get(), 1u);
    EXPECT_FALSE(session.Interrupted());
}

// A round whose replies the system dropped is asked again, and the devices it lost
// are listed from the next one; a round that lost nothing is the search's only one.
TEST_F(LoopbackSearch, LostRoundIsAskedAgainAndItsDevicesListed)
{
    constexpr std::size_t kDevices = 20;
    auto fleet = StartFleet({"--count", std::to_string(kDevices), "--base-ip", "127.0.46.1"});
    std::mutex lock;
    std::condition_variable released;
    bool stalled = true;
    DiscoveryOptions options;
    // Room for both copies of every reply once the receiver reads again; the first
    // round finds it full of junk.
    options.receiveBufferBytes = 64 << 10;
    SearchTransport transport(LoopbackOnly(),
                              [&] {
                                  std::unique_lock l(lock);
                                  released.wait(l, [&] { return !stalled; });
                              },
                              options);
    auto release = [&] {
        {
            std::lock_guard l(lock);
            stalled = false;
        }
        released.notify_all();
    };
    // A failed assertion must not leave the receive thread held: the transport joins it.
    struct ReleaseOnExit {
        std::function<void()> release;
        ~ReleaseOnExit() { release(); }
    } releaseOnExit{release};
    transport.StartReceiving();
    transport.OpenSearchSockets();
    ASSERT_EQ(transport.LiveSockets().size(), 1u);
    Ipv4Endpoint target{0x7F000001, transport.LiveSockets()[0].port};

    // One reply holds the receive thread in its notify; junk then fills the buffer.
    SocketHandle sender = OpenUdpSocket({0x7F000001, 0}, false);
    SearchReplyFields fields;
    fields.devType = "IPCAMERA";
    fields.ipAddr = "10.46.0.1";
    ReplyBlock stallReply = BuildSearchReply(fields);
    ASSERT_TRUE(SendDatagram(sender, target, stallReply.data(), stallReply.size()));
    auto deadline = std::chrono::steady_clock::now() + test::Patience();
    while (transport.Stats().accepted == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    std::vector<uint8_t> junk(kReplySize, 0xA5);
    for (int i = 0; i < 1000 && transport.Loss().kernel == 0; ++i)
        SendDatagram(sender, target, junk.data(), junk.size());
    uint64_t junkDropped = transport.Loss().kernel;
    ASSERT_GT(junkDropped, 0u) << "the receive buffer never filled";

    // A quiet of its own, long enough for the test to release the receiver between rounds.
    SearchRounds rounds(transport, SearchRoundRule{3, 500ms});
    rounds.Start(test::Patience());
    deadline = std::chrono::steady_clock::now() + test::Patience();
    while (transport.Loss().kernel < junkDropped + 2 * kDevices && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(transport.Stats().accepted, 1u) << "the first round was read, so nothing is left to test";
    release();

    CodePageConverter codec("UTF-8");
    DeviceTable table;
    std::vector<ReceivedReply> batch;
    auto listed = [&] {
        while (transport.TakeReplies(batch, 256) > 0)
            for (const ReceivedReply& reply : batch)
                table.Add(reply.bytes, codec, reply.from);
        return std::count_if(table.Rows().begin(), table.Rows().end(),
                             [](const DeviceRecord& r) { return r.Ip().starts_with("127.0.46."); });
    };
    while (listed() < static_cast<long>(kDevices) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(listed(), static_cast<long>(kDevices));
    EXPECT_GE(rounds.RoundsSent(), 2);
    rounds.Stop();
    EXPECT_EQ(rounds.Loss().kernel, 0u) << "the last round lost nothing";

    rounds.Start(test::Patience());
    deadline = std::chrono::steady_clock::now() + test::Patience();
    while (!rounds.Settled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(rounds.Settled()) << "the rule never spoke";
    EXPECT_EQ(rounds.RoundsSent(), 1) << "nothing was lost: no second round";
    rounds.Stop();
    EXPECT_EQ(rounds.Loss().Total(), 0u);
}

// Replies that the system or the program dropped are counted, exactly: what was
// sent is what was read plus what was counted lost. No search goes out, so only
// the test's own datagrams reach the socket.
struct LossCase {
    const char* name;
    int receiveBuffer;      // bytes asked for
    std::size_t queueRoom;  // replies the queue holds
    bool stallReceiver;     // the receive thread waits in its first notify
    bool kernelLoss, queueLoss;
};

class CountedLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(CountedLoss, SentIsReadPlusCountedLoss)
{
    const LossCase& c = GetParam();
    constexpr uint64_t kReplies = 2000;
    std::mutex lock;
    std::condition_variable released;
    bool release = !c.stallReceiver;
    DiscoveryOptions options;
    options.receiveBufferBytes = c.receiveBuffer;
    options.replyQueueCapacity = c.queueRoom;
    SearchTransport transport(LoopbackOnly(),
                              [&] {
                                  std::unique_lock l(lock);
                                  released.wait(l, [&] { return release; });
                              },
                              options);
    transport.StartReceiving();
    transport.OpenSearchSockets();
    ASSERT_EQ(transport.LiveSockets().size(), 1u);
    Ipv4Endpoint target{0x7F000001, transport.LiveSockets()[0].port};

    SocketHandle sender = OpenUdpSocket({0x7F000001, 0}, false);
    SearchReplyFields fields;
    fields.devType = "IPCAMERA";
    for (uint64_t n = 0; n < kReplies; ++n) {
        fields.ipAddr = FormatDottedIp(0x0A000000u + static_cast<uint32_t>(n));
        ReplyBlock reply = BuildSearchReply(fields);
        ASSERT_TRUE(SendDatagram(sender, target, reply.data(), reply.size()));
    }
    {
        std::lock_guard l(lock);
        release = true;
    }
    released.notify_all();
    auto deadline = std::chrono::steady_clock::now() + test::Patience();
    auto accounted = [&] { return transport.Stats().accepted + transport.Loss().Total(); };
    while (accounted() < kReplies && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    DiscoveryLoss loss = transport.Loss();
    DiscoveryStats stats = transport.Stats();
    EXPECT_EQ(stats.accepted + loss.kernel + loss.queue, kReplies)
        << "read " << stats.accepted << ", system dropped " << loss.kernel << ", queue dropped " << loss.queue;
    EXPECT_EQ(loss.kernel > 0, c.kernelLoss) << loss.kernel;
    EXPECT_EQ(loss.queue > 0, c.queueLoss) << loss.queue;
    EXPECT_LE(transport.QueuedReplies(), c.queueRoom);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, CountedLoss,
    ::testing::Values(LossCase{"FullReceiveBuffer", 4096, kReplyQueueCapacity, true, true, false},
                      LossCase{"FullReplyQueue", 8 << 20, 100, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik

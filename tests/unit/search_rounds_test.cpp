#include "discovery/search_rounds.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

TEST(SearchRoundRule, AsksAgainOnlyAfterAQuietRoundThatLostReplies)
{
    struct Case {
        const char* name;
        int roundsSent;
        uint64_t dropped;
        std::chrono::milliseconds quietFor;
        bool waitRunning;
        RoundStep expected;
    };
    const Case cases[] = {
        {"still arriving", 1, 50, 99ms, true, RoundStep::kListen},
        {"quiet, lost replies", 1, 50, 100ms, true, RoundStep::kAskAgain},
        {"quiet, lost again in the second", 2, 1, 150ms, true, RoundStep::kAskAgain},
        {"quiet, but three rounds were sent", 3, 50, 100ms, true, RoundStep::kDone},
        {"quiet, nothing lost", 1, 0, 100ms, true, RoundStep::kDone},
        {"the wait is over, though replies were lost", 1, 50, 500ms, false, RoundStep::kDone},
        {"the wait is over while replies arrive", 1, 50, 0ms, false, RoundStep::kDone},
    };
    const SearchRoundRule rule; // three rounds, 100 ms of quiet, as shipped
    EXPECT_EQ(rule.maxRounds, 3);
    EXPECT_EQ(rule.quiet, 100ms);
    for (const Case& c : cases)
        EXPECT_EQ(NextRoundStep(rule, c.roundsSent, c.dropped, c.quietFor, c.waitRunning), c.expected) << c.name;
}

// The datagrams beside the family's request (the unicast Probes) go to each target
// once, from the local address its route leaves by, whether or not the family's
// request goes too; a target nothing could be sent to counts as passed over.
TEST(SearchTargetSends, ExtraDatagramsGoInEachTargetsSlot)
{
    struct Case {
        const char* name;
        bool family;
        bool extraSends;
        uint64_t noSocket;
        std::size_t sockets;
        bool familySockets;
    };
    const Case cases[] = {
        {"family and Probes", true, true, 0, 1, true},
        {"Probes alone", false, true, 0, 1, false},
        {"Probes alone, no socket for them", false, false, 4, 0, false},
        {"family, no socket for the Probes", true, false, 0, 1, true},
    };
    for (const Case& c : cases) {
        SearchTransport transport([] { return std::vector<LocalInterface>{{"lo", 0x7F000001}}; }, {});
        SearchRounds rounds(transport);
        SearchTargetPlan plan;
        plan.targets = ParseTargetList({"127.0.0.2-127.0.0.5"});
        plan.rate = 1000;
        plan.local = false; // nothing multicast or broadcast
        rounds.SetTargetPlan(plan);
        std::mutex lock;
        std::vector<std::pair<uint32_t, uint32_t>> extra;
        rounds.SetTargetSends(c.family, [&](uint32_t address, uint32_t source) {
            std::lock_guard guard(lock);
            extra.emplace_back(address, source);
            return c.extraSends;
        });
        std::mutex sentLock;
        std::optional<std::size_t> sent;
        rounds.Start(std::chrono::milliseconds(0), [&](std::size_t sockets) {
            std::lock_guard guard(sentLock);
            sent = sockets;
        });
        for (int i = 0; i < 500 && !rounds.Settled(); ++i)
            std::this_thread::sleep_for(10ms);
        rounds.Stop();

        std::lock_guard guard(lock);
        ASSERT_EQ(extra.size(), 4u) << c.name;
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(extra[i].first, 0x7F000002 + i) << c.name;
            EXPECT_EQ(extra[i].second, 0x7F000001u) << c.name;
        }
        TargetProgress targets = rounds.Targets();
        EXPECT_EQ(targets.done, 4u) << c.name;
        EXPECT_EQ(targets.noSocket, c.noSocket) << c.name;
        std::lock_guard sentGuard(sentLock);
        EXPECT_EQ(sent, c.sockets) << c.name;
        EXPECT_EQ(!transport.LiveSockets().empty(), c.familySockets) << c.name;
    }
}

} // namespace
} // namespace trelvik

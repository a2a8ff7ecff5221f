#include "discovery/search_rounds.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace trelvik

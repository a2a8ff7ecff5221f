#include "discovery/presence_rounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace trelvik {
namespace {

// One search after another: who answered each, and who is gone after it.
TEST(PresenceRounds, GoneAfterThreeMissesInARowAndBackOnAnswer)
{
    struct Round {
        std::vector<std::string> answered;
        std::vector<std::string> goneNow; // returned by the end of this round
        std::vector<std::string> back;    // answered while gone
    };
    const Round rounds[] = {
        {{"A", "B", "C"}, {}, {}},
        {{"A", "C"}, {}, {}},      // B misses 1
        {{"A"}, {}, {}},           // B 2, C 1
        {{"A", "C"}, {"B"}, {}},   // B 3: gone; C answered, its count starts over
        {{"A"}, {}, {}},           // B stays gone, not reported again; C 1
        {{"A", "B"}, {}, {"B"}},   // B is back; C 2
        {{}, {"C"}, {}},           // A 1, B 1, C 3: gone
        {{"D"}, {}, {}},           // a new device is known from its first answer
    };
    PresenceRounds presence;
    int index = 0;
    for (const Round& round : rounds) {
        presence.StartRound();
        std::vector<std::string> back;
        for (const std::string& key : round.answered)
            if (presence.Answered(key))
                back.push_back(key);
        EXPECT_EQ(back, round.back) << "round " << index;
        EXPECT_EQ(presence.EndRound(), round.goneNow) << "round " << index;
        ++index;
    }
    EXPECT_TRUE(presence.IsGone("C"));
    EXPECT_FALSE(presence.IsGone("B"));
    EXPECT_FALSE(presence.IsGone("D"));
    EXPECT_FALSE(presence.IsGone("never seen"));
    EXPECT_EQ(presence.GoneCount(), 1u);
    // Kept out of the list, it still answered: a known device misses nothing, an
    // unknown one is not taken in.
    presence.StartRound();
    EXPECT_TRUE(presence.AnsweredIfKnown("D"));
    EXPECT_FALSE(presence.AnsweredIfKnown("flood"));
    EXPECT_TRUE(presence.HasAnswered("D"));
    EXPECT_FALSE(presence.HasAnswered("A"));
    std::vector<std::string> gone = presence.EndRound();
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<std::string>{"A", "B"})) << "their third miss; D missed nothing";
    EXPECT_EQ(presence.Size(), 4u) << "A, B, C and D; never the unknown one";
    presence.Clear();
    EXPECT_EQ(presence.GoneCount(), 0u);
    EXPECT_FALSE(presence.IsGone("C"));
}

} // namespace
} // namespace trelvik

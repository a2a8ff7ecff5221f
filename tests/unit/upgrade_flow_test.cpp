// 升级 from the click to the outcome, and every close in every phase, as each window
// gets it: what is shown, asked, sent, and when the window closes.
#include "frontend/upgrade_flow.h"

#include "platform/language.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

const std::string kQuestion = Tr("正在上传升级文件。取消升级并关闭窗口吗？");

// Posted calls wait here until the test runs them, as a window's queue would.
class Queue {
public:
    void Post(std::function<void()> call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        m_cv.notify_all();
    }
    // Runs what is queued until `done` holds; false if nothing more came for a long while.
    bool RunUntil(const std::function<bool()>& done)
    {
        while (!done()) {
            std::function<void()> call;
            {
                std::unique_lock lock(m_mutex);
                if (!m_cv.wait_for(lock, 20s, [&] { return !m_calls.empty(); }))
                    return false;
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_calls;
};

// Transfers that go on until the test lets them end, or a stop cuts them.
class HeldTransfers {
public:
    UpgradeRunner Runner()
    {
        return [this](const std::vector<UpgradeTarget>& targets, UpgradeObserver& observer, std::stop_token stop) {
            {
                std::lock_guard lock(m_mutex);
                m_started = true;
            }
            observer.OnUpgradeStart(0);
            observer.OnUpgradeProgress(0, 10, 100);
            // Registered before the lock is taken: a stop already asked runs it at once.
            std::stop_callback wake(stop, [this] {
                std::lock_guard inner(m_mutex);
                m_cv.notify_all();
            });
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_released || stop.stop_requested(); });
            m_stopped = stop.stop_requested();
            bool stopped = m_stopped;
            lock.unlock();
            if (!stopped)
                observer.OnUpgradeProgress(0, 100, 100);
            std::lock_guard done(m_mutex);
            m_returned = true; // what the flow posts from now on is the run's end
            return std::vector<int>(targets.size(), stopped ? kUpgradeCancelled : kUpgradeAccepted);
        };
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
    bool Started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    bool Returned()
    {
        std::lock_guard lock(m_mutex);
        return m_returned;
    }
    bool Stopped()
    {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_started = false;
    bool m_released = false;
    bool m_stopped = false;
    bool m_returned = false;
};

class RecordingWindow final : public UpgradeWindow {
public:
    std::vector<std::string> shown; // messages and questions, in order
    std::vector<std::string> progress;
    std::vector<bool> rests;
    bool answer = false;
    int closes = 0;
    bool stateHidden = false;
    bool progressShown = false;
    // Runs inside the n-th modal message or question, as events do in its loop.
    std::function<void(std::size_t)> whileOpen;

    void ShowMessage(std::string_view text, Tone) override { Open(text); }
    bool Ask(std::string_view question, Tone) override
    {
        Open(question);
        return answer;
    }
    void RestCommands(bool rest) override { rests.push_back(rest); }
    void ShowProgress(std::string_view line, int) override
    {
        progressShown = true;
        if (!line.empty())
            progress.emplace_back(line);
    }
    void EndProgress() override { progressShown = false; }
    void HideUpgradeState() override { stateHidden = true; }
    void Close() override { ++closes; }

private:
    void Open(std::string_view text)
    {
        shown.emplace_back(text);
        if (whileOpen)
            whileOpen(shown.size() - 1);
    }
};

UpgradeTargetsChoice OneDevice()
{
    UpgradeTargetsChoice choice;
    choice.targets.push_back({"192.0.2.7", 80, std::nullopt});
    return choice;
}

const std::string kStart(Tr(kUpgradeStartMessage));
const std::string kDone(UpgradeResultMessage(kUpgradeAccepted));
const std::string kCut(UpgradeResultMessage(kUpgradeCancelled));

struct Fixture {
    Queue queue;
    HeldTransfers transfers;
    RecordingWindow window;
    std::vector<std::string> unshown;
    std::optional<UpgradeFlow> flow;
    bool endRan = false; // the run's end has reached the window

    Fixture()
    {
        auto post = [this](std::function<void()> call) {
            bool end = transfers.Returned();
            queue.Post([this, call = std::move(call), end] {
                call();
                endRan = endRan || end;
            });
        };
        flow.emplace(window, post, [this](std::string_view line) { unshown.emplace_back(line); });
    }
    bool RunToEnd() { return queue.RunUntil([&] { return !flow->Running(); }); }
};

// Whether each shown text holds the expected one (the outcome adds the device).
void ExpectShown(const std::vector<std::string>& shown, const std::vector<std::string>& expected)
{
    ASSERT_EQ(shown.size(), expected.size()) << ::testing::PrintToString(shown);
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_NE(shown[i].find(expected[i]), std::string::npos) << i << ": " << shown[i];
}

enum class When { kStartMessage, kTransferring, kOutcome };

struct CloseCase {
    const char* name;
    When when;
    CloseSource source;
    bool answer;                    // the user's to the cancel question
    bool asked;                     // whether the question came
    bool sent;                      // whether the transfers began
    bool cut;                       // whether a stop cut them
    bool closed;                    // whether the window closed at the end
};

class UpgradeCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(UpgradeCloseTest, EachCloseInEachPhase)
{
    const CloseCase& c = GetParam();
    Fixture f;
    f.window.answer = c.answer;
    bool closeNow = true;
    auto close = [&] { closeNow = f.flow->OnClose(c.source); };
    f.window.whileOpen = [&](std::size_t n) {
        if (n == 0 && c.when == When::kStartMessage)
            close();
        if (c.when == When::kOutcome && f.flow->CurrentPhase() == UpgradeFlow::Phase::kOutcome &&
            f.window.shown[n] != kQuestion)
            close();
    };
    f.flow->Start(OneDevice(), f.transfers.Runner());
    if (c.when == When::kTransferring) {
        ASSERT_EQ(f.flow->CurrentPhase(), UpgradeFlow::Phase::kTransferring);
        close();
    }
    f.transfers.Release();
    ASSERT_TRUE(f.RunToEnd());

    EXPECT_FALSE(closeNow) << "a close during an upgrade never comes at once";
    std::vector<std::string> expected{kStart};
    if (c.asked)
        expected.push_back(kQuestion);
    if (c.sent)
        expected.push_back(c.cut ? kCut : kDone);
    ExpectShown(f.window.shown, expected);
    EXPECT_EQ(f.transfers.Started(), c.sent);
    EXPECT_EQ(f.transfers.Stopped(), c.cut);
    EXPECT_EQ(f.window.closes, c.closed ? 1 : 0);
    EXPECT_EQ(f.window.rests, (std::vector<bool>{true, false})) << "commands rest for the run, then wake";
    EXPECT_FALSE(f.window.progressShown);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, UpgradeCloseTest,
    ::testing::Values(
        // The host's close waits for the outcome; the transfers run whole.
        CloseCase{"HostDuringStartMessage", When::kStartMessage, CloseSource::kHost, false, false, true, false, true},
        CloseCase{"HostDuringTransfer", When::kTransferring, CloseSource::kHost, false, false, true, false, true},
        CloseCase{"HostDuringOutcome", When::kOutcome, CloseSource::kHost, false, false, true, false, true},
        // The user is asked; yes before anything went out sends nothing.
        CloseCase{"UserCancelsDuringStartMessage", When::kStartMessage, CloseSource::kUser, true, true, false, false,
                  true},
        CloseCase{"UserKeepsDuringStartMessage", When::kStartMessage, CloseSource::kUser, false, true, true, false,
                  false},
        CloseCase{"UserCancelsDuringTransfer", When::kTransferring, CloseSource::kUser, true, true, true, true, true},
        CloseCase{"UserKeepsDuringTransfer", When::kTransferring, CloseSource::kUser, false, true, true, false, false},
        CloseCase{"UserDuringOutcome", When::kOutcome, CloseSource::kUser, false, false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpgradeFlowTest, NoRunCloseComesAtOnceAndARefusalSendsNothing)
{
    Fixture f;
    EXPECT_TRUE(f.flow->OnClose(CloseSource::kUser));
    EXPECT_TRUE(f.flow->OnClose(CloseSource::kHost));

    UpgradeTargetsChoice refused;
    refused.refusal = "no device";
    f.flow->Start(refused, f.transfers.Runner());
    ExpectShown(f.window.shown, {"no device"});
    EXPECT_TRUE(f.window.rests.empty());
    EXPECT_FALSE(f.flow->Running());
    EXPECT_FALSE(f.transfers.Started());
    EXPECT_EQ(f.window.closes, 0);
}

// The transfers end while the question is open: the outcome waits for the answer,
// and a yes still closes the window once it has been read.
TEST(UpgradeFlowTest, TheEndThatComesDuringTheQuestionWaitsForTheAnswer)
{
    Fixture f;
    f.window.answer = true;
    f.window.whileOpen = [&](std::size_t n) {
        if (f.window.shown[n] != kQuestion)
            return;
        f.transfers.Release();
        // The question's own loop runs the window's queue: the end arrives meanwhile.
        ASSERT_TRUE(f.queue.RunUntil([&] { return f.endRan; }));
        EXPECT_EQ(f.flow->CurrentPhase(), UpgradeFlow::Phase::kTransferring) << "the outcome came over the question";
    };
    f.flow->Start(OneDevice(), f.transfers.Runner());
    EXPECT_FALSE(f.flow->OnClose(CloseSource::kUser));
    ASSERT_TRUE(f.RunToEnd());
    ExpectShown(f.window.shown, {kStart, kQuestion, kDone});
    EXPECT_FALSE(f.transfers.Stopped());
    EXPECT_EQ(f.window.closes, 1);
}

// While the question is open a second close asks nothing more; the host's close
// still stands when the user then keeps the window.
TEST(UpgradeFlowTest, ClosesDuringTheQuestion)
{
    Fixture f;
    f.window.answer = false;
    int inner = 0;
    f.window.whileOpen = [&](std::size_t n) {
        if (f.window.shown[n] != kQuestion)
            return;
        EXPECT_FALSE(f.flow->OnClose(CloseSource::kUser));
        EXPECT_FALSE(f.flow->OnClose(CloseSource::kHost));
        ++inner;
    };
    f.flow->Start(OneDevice(), f.transfers.Runner());
    f.flow->OnClose(CloseSource::kUser);
    f.transfers.Release();
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(inner, 1);
    ExpectShown(f.window.shown, {kStart, kQuestion, kDone});
    EXPECT_EQ(f.window.closes, 1);
}

TEST(UpgradeFlowTest, ProgressIsShownPerDeviceAndTheStateLabelGoesAtTheLastByte)
{
    Fixture f;
    f.flow->Start(OneDevice(), f.transfers.Runner());
    EXPECT_TRUE(f.window.progressShown);
    f.transfers.Release();
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_FALSE(f.window.progress.empty());
    EXPECT_NE(f.window.progress.back().find("192.0.2.7"), std::string::npos) << f.window.progress.back();
    EXPECT_TRUE(f.window.stateHidden);
}

// No window left to show the outcome: the transfers run whole, and each device's
// outcome goes to the window's last resort.
TEST(UpgradeFlowTest, DestroyedDuringTheTransferWaitsAndReportsTheOutcome)
{
    Fixture f;
    f.flow->Start(OneDevice(), f.transfers.Runner());
    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        f.transfers.Release();
    });
    f.flow.reset();
    release.join();
    EXPECT_FALSE(f.transfers.Stopped());
    ASSERT_EQ(f.unshown.size(), 1u);
    EXPECT_NE(f.unshown[0].find("192.0.2.7:80"), std::string::npos) << f.unshown[0];
    EXPECT_NE(f.unshown[0].find(kDone), std::string::npos) << f.unshown[0];
}

} // namespace
} // namespace trelvik

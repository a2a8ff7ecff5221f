// Calls handed from worker threads to the window thread.
#include "ui/qt/window_mailbox.h"
#include "gui_test_support.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace trelvik {
namespace {

using test::WaitUntil;
using namespace std::chrono_literals;

// Each worker's calls run on the window thread in the order it posted them, also
// while an earlier call waits in a nested event loop (as a message box does).
TEST(WindowMailboxTest, CallsRunOnTheWindowThreadInOrder)
{
    WindowMailbox mailbox;
    constexpr int kWorkers = 4;
    constexpr int kCalls = 200;
    std::vector<std::vector<int>> seen(kWorkers);
    std::thread::id windowThread = std::this_thread::get_id();
    int offThread = 0;
    bool nestedDone = false;

    mailbox.GetSender().Post([&] {
        // Runs first; the workers' calls arrive while this loop spins.
        QEventLoop loop;
        QTimer::singleShot(0, [&] {
            WaitUntil([&] {
                for (const auto& calls : seen)
                    if (calls.size() < kCalls)
                        return false;
                return true;
            });
            loop.quit();
        });
        loop.exec();
        nestedDone = true;
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w, sender = mailbox.GetSender()] {
            for (int i = 0; i < kCalls; ++i)
                sender.Post([&, w, i] {
                    offThread += std::this_thread::get_id() != windowThread;
                    seen[w].push_back(i);
                });
        });
    for (std::thread& worker : workers)
        worker.join();

    ASSERT_TRUE(WaitUntil([&] { return nestedDone; }));
    EXPECT_EQ(offThread, 0);
    for (int w = 0; w < kWorkers; ++w) {
        ASSERT_EQ(seen[w].size(), static_cast<std::size_t>(kCalls)) << w;
        for (int i = 0; i < kCalls; ++i)
            ASSERT_EQ(seen[w][i], i) << "worker " << w;
    }
}

// A worker that outlives the window posts into nothing: queued and later calls
// are dropped, never run.
TEST(WindowMailboxTest, CallsPostedToAGoneMailboxAreDropped)
{
    auto ran = std::make_shared<int>(0);
    auto mailbox = std::make_unique<WindowMailbox>();
    WindowMailbox::Sender sender = mailbox->GetSender();
    sender.Post([ran] { ++*ran; }); // queued, not yet run
    mailbox.reset();
    std::thread([sender, ran] { sender.Post([ran] { ++*ran; }); }).join();
    WaitUntil([] { return false; }, 50ms);
    EXPECT_EQ(*ran, 0);
    EXPECT_EQ(ran.use_count(), 1) << "dropped calls are destroyed";
}

} // namespace
} // namespace trelvik

// The helpers a test starts end with the test, also when the test is killed.
#include "tests/support/child_process.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

namespace trelvik::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMarkName = "TRELVIK_TEST_MARK";

// Processes other than this one whose environment carries `mark`: every process a
// marked test starts inherits it.
std::vector<int> MarkedProcesses(const std::string& mark)
{
    const std::string entry = std::string(kMarkName) + "=" + mark;
    std::vector<int> found;
    for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
        const std::string name = dir.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid())
            continue;
        std::ifstream in(dir.path() / "environ", std::ios::binary);
        std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::size_t at = 0; at < env.size();) {
            std::size_t end = env.find('\0', at);
            if (env.compare(at, end - at, entry) == 0) {
                found.push_back(std::stoi(name));
                break;
            }
            at = end == std::string::npos ? env.size() : end + 1;
        }
    }
    return found;
}

bool NoneLeftWithin(const std::string& mark, std::chrono::milliseconds deadline)
{
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!MarkedProcesses(mark).empty()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string NewMark()
{
    return std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Run only by the test below, which kills it: one helper started on the test's
// own thread, one from a worker thread that has ended by then.
TEST(ChildCleanup, DISABLED_HoldsHelpers)
{
    ChildProcess fromTest({"sleep", "600"});
    std::unique_ptr<ChildProcess> fromWorker;
    std::thread([&] { fromWorker = std::make_unique<ChildProcess>(std::vector<std::string>{"sleep", "600"}); })
        .join();
    ASSERT_TRUE(fromTest.Started() && fromWorker->Started());
    std::cout << "holding" << std::endl;
    std::this_thread::sleep_for(600s);
}

TEST(ChildCleanup, KilledTestLeavesNothingRunning)
{
    const std::string mark = NewMark();
    ChildProcess test({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=*DISABLED_HoldsHelpers"},
                      {.env = {std::string(kMarkName) + "=" + mark}});
    ASSERT_TRUE(test.WaitForLine("holding", Patience())) << test.Output();
    // The test itself and its two helpers.
    EXPECT_EQ(MarkedProcesses(mark).size(), 3u);
    // As a time-out ends a test: SIGKILL to the test's process alone.
    ::kill(test.Pid(), SIGKILL);
    EXPECT_EQ(test.WaitForEnd(Patience()), 128 + SIGKILL);
    EXPECT_TRUE(NoneLeftWithin(mark, Patience()));
}

TEST(ChildCleanup, EndedHelperTakesWhatItStartedAlong)
{
    const std::string mark = NewMark();
    const std::vector<std::string> env{std::string(kMarkName) + "=" + mark};
    {
        ChildProcess shell({"sh", "-c", "sleep 600 & echo started; wait"}, {.env = env});
        ASSERT_TRUE(shell.WaitForLine("started", Patience())) << shell.Output();
        EXPECT_EQ(MarkedProcesses(mark).size(), 2u);
    }
    EXPECT_TRUE(NoneLeftWithin(mark, Patience()));
    // A command that ends by itself while something it started runs on.
    CommandResult run = RunCommand({"sh", "-c", "sleep 600 >/dev/null 2>&1 & echo started"}, {.env = env});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(NoneLeftWithin(mark, Patience()));
}

} // namespace
} // namespace trelvik::test

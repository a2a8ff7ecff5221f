// The upgrade run over several devices: targets taken from list rows, the order
// and count of the observer's calls, how many devices are sent to at once, and a
// stop request. Transfers that must hang go to a loopback listener that never
// answers; full transfers against the simulator are in the integration tests.
#include "tests/support/loopback_listener.h"
#include "upgrade/upgrade_batch.h"
#include "upgrade/upgrade_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

using namespace trelvik;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct RowCase {
    const char* address;
    const char* port;
    int expectedPort;
    std::optional<int> refused;
};

TEST(UpgradeTargetFromRow, ConnectsOnlyToDottedAddressesAndReadsThePortAsTheListDoes)
{
    const RowCase cases[] = {
        {"192.168.1.64", "8080", 8080, std::nullopt},
        {"127.0.0.1", "80", 80, std::nullopt},
        {"0.0.0.0", "0", 0, std::nullopt},
        {"10.0.0.1", " +81x", 81, std::nullopt},
        {"10.0.0.1", "", 0, std::nullopt},
        {"10.0.0.1", "-5", -5, std::nullopt},
        {"10.0.0.1", "99999999999", INT_MAX, std::nullopt},
        // A device's reply names its own address: nothing but dotted IPv4 is resolved.
        {"camera.local", "80", 80, kUpgradeResolveFailed},
        {"192.168.001.64", "80", 80, kUpgradeResolveFailed},
        {" 192.168.1.64", "80", 80, kUpgradeResolveFailed},
        {"192.168.1.64 ", "80", 80, kUpgradeResolveFailed},
        {"256.1.1.1", "80", 80, kUpgradeResolveFailed},
        {"1.2.3", "80", 80, kUpgradeResolveFailed},
        {"::1", "80", 80, kUpgradeResolveFailed},
        {"", "80", 80, kUpgradeResolveFailed},
    };
    for (const RowCase& c : cases) {
        UpgradeTarget target = UpgradeTargetFromRow(c.address, c.port);
        EXPECT_EQ(target.host, c.address);
        EXPECT_EQ(target.port, c.expectedPort) << '"' << c.port << '"';
        EXPECT_EQ(target.refused, c.refused) << '"' << c.address << '"';
    }
}

// The observer's start and result calls, in the order they came.
class Recorder final : public UpgradeObserver {
public:
    void OnUpgradeStart(std::size_t device) override
    {
        std::lock_guard lock(m_mutex);
        events.push_back("start " + std::to_string(device));
        ++starts;
        m_changed.notify_all();
    }
    void OnUpgradeResult(std::size_t device, int result) override
    {
        std::lock_guard lock(m_mutex);
        events.push_back("result " + std::to_string(device) + " " + std::to_string(result));
        m_changed.notify_all();
    }

    // Waits until `count` devices have started.
    bool WaitForStarts(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [&] { return starts >= count; });
    }

    std::vector<std::string> Events()
    {
        std::lock_guard lock(m_mutex);
        return events;
    }

    int Starts()
    {
        std::lock_guard lock(m_mutex);
        return starts;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> events;
    int starts = 0;
};

class UpgradeRun : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(listener.Ok());
        m_dir = fs::temp_directory_path() / ("trelvik-upgrade-run-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        package = m_dir / "fw.package";
        std::ofstream(package, std::ios::binary) << std::string(4096, 'x');
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    UpgradeTarget Listener() const { return {"127.0.0.1", listener.PortNumber(), std::nullopt}; }

    test::LoopbackListener listener;
    fs::path package;

private:
    fs::path m_dir;
};

// One after another: each device starts once the one before has its result, and
// a target known to fail, or a package that cannot be opened, connects nowhere.
TEST_F(UpgradeRun, OneAtATimeKeepsTheTargetsOrderAndConnectsOnlyWhereItMay)
{
    std::vector<UpgradeTarget> targets{
        UpgradeTargetFromRow("camera.local", "80"),
        {"127.0.0.1", 80, kUpgradeConnectFailed},
        UpgradeTargetFromRow("127.0.0.1", listener.Port()),
    };
    Recorder recorder;
    std::vector<int> results =
        UpgradeDevices(targets, package / "missing", UpgradeRunOptions{{1s, 1s, 1s}, 1}, recorder);

    EXPECT_EQ(results, (std::vector<int>{kUpgradeResolveFailed, kUpgradeConnectFailed, kUpgradeFileNotOpened}));
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"start 0", "result 0 201", "start 1", "result 1 203",
                                                           "start 2", "result 2 102"}));
    EXPECT_EQ(listener.Accepted(), 0);
}

TEST_F(UpgradeRun, AStopBeforeTheStartCancelsEveryDeviceUnsent)
{
    std::vector<UpgradeTarget> targets(3, Listener());
    std::stop_source stop;
    stop.request_stop();
    for (std::size_t parallel : {1u, 3u}) {
        Recorder recorder;
        std::vector<int> results =
            UpgradeDevices(targets, package, UpgradeRunOptions{{1s, 1s, 1s}, parallel}, recorder, stop.get_token());
        EXPECT_EQ(results, std::vector<int>(3, kUpgradeCancelled)) << parallel;
        EXPECT_EQ(recorder.Events(),
                  (std::vector<std::string>{"result 0 206", "result 1 206", "result 2 206"}))
            << "no device is told it starts; each has its result, in order";
    }
    EXPECT_EQ(listener.Accepted(), 0);
}

// Three at a time to devices that never acknowledge: three transfers hang at
// once while the fourth waits its turn; a stop cuts them and the fourth never
// starts nor connects.
TEST_F(UpgradeRun, SendsToAsManyAsAskedAtOnceAndAStopEndsThemAll)
{
    test::LoopbackListener device; // holds connections as a device that never acknowledges the header
    ASSERT_TRUE(device.Ok());
    std::vector<UpgradeTarget> targets(4, UpgradeTarget{"127.0.0.1", device.PortNumber(), std::nullopt});
    Recorder recorder;
    std::stop_source stop;
    // Time-outs far beyond the test's run: only the stop can end the transfers.
    auto run = std::async(std::launch::async, [&] {
        return UpgradeDevices(targets, package, UpgradeRunOptions{{600s, 600s, 600s}, 3}, recorder, stop.get_token());
    });
    // Declared after the run, so that a failed assertion stops it before waiting for it.
    struct StopOnExit {
        std::stop_source& stop;
        ~StopOnExit() { stop.request_stop(); }
    } stopOnExit{stop};

    device.Hold(3);
    ASSERT_EQ(device.Held(), 3u) << "three devices at once";
    EXPECT_EQ(recorder.Starts(), 3) << "the fourth device's turn has not come";
    stop.request_stop();
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(run.get(), std::vector<int>(4, kUpgradeCancelled));
    EXPECT_EQ(recorder.Starts(), 3) << "the fourth device's turn never came";
    std::vector<std::string> events = recorder.Events();
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::count(events.begin(), events.end(), "result " + std::to_string(i) + " 206"), 1) << i;
    device.Hold();
    EXPECT_EQ(device.Held(), 3u) << "the fourth device was connected to";
}

TEST_F(UpgradeRun, NoTargetsNoCalls)
{
    Recorder recorder;
    EXPECT_TRUE(UpgradeDevices({}, package, UpgradeRunOptions{{1s, 1s, 1s}, 4}, recorder).empty());
    EXPECT_TRUE(recorder.Events().empty());
}

} // namespace

// onvif-info, stream-uris and snapshot end to end: trelvik-cli against the
// simulator's ONVIF cameras on loopback, with each login, a clock offset and
// every fault the cameras can play.
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace trelvik::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kCameraIp = "127.0.46.1";
constexpr const char* kPassword = "Cam-pass-7Q";

// A macro, so that a failure is reported at the test's own line, together with both streams. It
// may evaluate `output` several times: pass a variable, not a call.
#define EXPECT_EXIT_CODE(output, code) \
    EXPECT_EQ((output).exitCode, code) << "stdout:\n" << (output).out << "stderr:\n" << (output).err

// A test starts its cameras with StartCameras and then runs the command against m_addresses. The
// simulator's log is a second source of evidence: it shows which requests arrived, not only what
// the command printed.
class OnvifCliTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.Valid()); }

    void TearDown() override
    {
        // Null when a test starts no camera. Some tests have already stopped their last one, so
        // Stop is then called a second time.
        if (m_cameras)
            m_cameras->Stop(Patience());
    }

    // Starts `count` cameras in one simulator process. Their addresses are appended to
    // m_addresses, so a test that calls this in a loop clears the list first.
    void StartCameras(std::vector<std::string> args, int count = 1)
    {
        std::vector<std::string> argv{TRELVIK_DEVICE_PATH, "--count", "0", "--onvif", std::to_string(count),
                                      "--base-ip", kCameraIp, "--onvif-user", "admin", "-v"};
        argv.insert(argv.end(), args.begin(), args.end());
        m_cameras = std::make_unique<ChildProcess>(
            argv, ChildOptions{.env = {std::string("TRELVIK_SIM_ONVIF_PASSWORD=") + kPassword},
                               .withoutUserSettings = true});
        ASSERT_TRUE(m_cameras->Started());
        ASSERT_TRUE(m_cameras->WaitForLine("ready", Patience())) << m_cameras->Output();
        for (int n = 1; n <= count; ++n) {
            std::optional<int> port = DeviceHttpPort(*m_cameras, n);
            ASSERT_TRUE(port) << m_cameras->Output();
            std::string ip = kCameraIp;
            // Changes only the last character, so camera 2 gets 127.0.46.2. This holds for n from
            // 1 to 9; '0' + 10 would be ':'.
            ip.back() = static_cast<char>('0' + n);
            m_addresses.push_back(ip + ":" + std::to_string(*port));
        }
    }

    CommandResult Cli(std::vector<std::string> args, const std::string& password = kPassword,
                      std::vector<std::string> env = {})
    {
        std::vector<std::string> argv{TRELVIK_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // The tests compare English messages, so the language is fixed. XDG_CONFIG_HOME points
        // into the test's temporary folder, away from the user's own configuration.
        env.insert(env.end(), {"TRELVIK_LANGUAGE=en", "TRELVIK_DEVICE_USER=admin",
                               "TRELVIK_DEVICE_PASSWORD=" + password, "XDG_CONFIG_HOME=" + m_folder.String()});
        return RunCommand(argv, {.env = env, .withoutUserSettings = true}, Patience());
    }

    // The camera's request lines the simulator logged ("camera 1 onvif Op -> 200").
    std::size_t CameraLines(const std::string& text)
    {
        // Counts matches, not lines: a text found twice in one line counts twice. For an exact
        // count stop the cameras first, so that the whole log has been read.
        std::string output = m_cameras->Output();
        std::size_t count = 0;
        for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++count;
        return count;
    }

    std::string File(const std::string& name) { return m_folder.String() + "/" + name; }

    TempFolder m_folder{"trelvik-onvif"};
    std::unique_ptr<ChildProcess> m_cameras;
    std::vector<std::string> m_addresses;
};

// A file that cannot be opened gives an empty string, which then fails the caller's check of the
// content.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(OnvifCliTest, EachLoginGivesIdentityClockStreamsAndSnapshot)
{
    struct Row {
        const char* auth;
        // Seconds by which the camera's clock is off. The rows cover both directions and zero, one
        // for each kind of login.
        long long offset;
    } rows[] = {{"wsse", -300}, {"digest", 0}, {"both", 3600}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.auth);
        m_addresses.clear();
        StartCameras({"--onvif-auth", row.auth, "--onvif-clock-offset", std::to_string(row.offset)});
        const std::string& camera = m_addresses.front();

        CommandResult info = Cli({"onvif-info", camera, "--format", "json"});
        EXPECT_EXIT_CODE(info, 0);
        json infoRows = json::parse(info.out, nullptr, false);
        ASSERT_TRUE(infoRows.is_array() && infoRows.size() == 1) << info.out;
        const json& i = infoRows[0];
        EXPECT_EQ(i["address"], camera);
        EXPECT_EQ(i["manufacturer"], "Simulated Optics");
        EXPECT_EQ(i["model"], "TRV-ONVIF-001");
        EXPECT_EQ(i["firmware"], "V2.4.1 build 20261103");
        EXPECT_EQ(i["serial"], std::string("SN") + kCameraIp);
        EXPECT_EQ(i["hardware_id"], "HW-ONVIF");
        // The offset is measured against a running clock, so it may differ by up to 2 s from the
        // value set.
        EXPECT_NEAR(i["clock_offset_s"].get<double>(), static_cast<double>(row.offset), 2.0);

        CommandResult streams = Cli({"stream-uris", camera, "--format", "json"});
        EXPECT_EXIT_CODE(streams, 0);
        json expected = json::parse(R"([
          {"profile": "profile_main", "name": "Main stream", "encoding": "H264", "width": 1920, "height": 1080,
           "fps": 25, "uri": "rtsp://127.0.46.1:554/live/main"},
          {"profile": "profile_sub", "name": "Sub stream", "encoding": "H264", "width": 640, "height": 360,
           "fps": 15, "uri": "rtsp://127.0.46.1:554/live/sub"}])");
        // The port is known only at run time, so the address cannot stand in the literal above.
        for (json& e : expected)
            e["address"] = camera;
        // Compares everything: an extra or missing key fails, and the main stream must come before
        // the sub stream. The order of keys within an object does not matter.
        EXPECT_EQ(json::parse(streams.out, nullptr, false), expected) << streams.out;
        // Without --with-password the password must not appear in the output; the next call asks
        // for it explicitly.
        EXPECT_EQ(streams.out.find(kPassword), std::string::npos);

        CommandResult withPassword = Cli({"stream-uris", camera, "--with-password"});
        EXPECT_EXIT_CODE(withPassword, 0);
        EXPECT_NE(withPassword.out.find(std::string("rtsp://admin:") + kPassword + "@127.0.46.1:554/live/sub"),
                  std::string::npos)
            << withPassword.out;

        CommandResult snapshot = Cli({"snapshot", camera, "-o", File("snap.jpg")});
        EXPECT_EXIT_CODE(snapshot, 0);
        std::string jpeg = ReadWhole(File("snap.jpg"));
        // FF D8 opens a JPEG and FF D9 closes it, so a file that was cut off fails.
        EXPECT_TRUE(jpeg.starts_with("\xFF\xD8") && jpeg.ends_with("\xFF\xD9")) << jpeg.size() << " bytes";
        // The next round starts a camera at the same IP address with another kind of login, so
        // this one has to go first.
        m_cameras->Stop(Patience());
    }
}

TEST_F(OnvifCliTest, WrongLoginIsSaidOnceAndNotRetried)
{
    // Requests the camera sees: the clock and the media address (both open), then
    // the login's one try (twice with Digest: a first request, then the answer to
    // the challenge); no third guess.
    struct Row {
        const char* auth;
        std::size_t refusals;
    } rows[] = {{"wsse", 1}, {"digest", 2}, {"both", 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.auth);
        m_addresses.clear();
        StartCameras({"--onvif-auth", row.auth});
        CommandResult info = Cli({"stream-uris", m_addresses.front()}, "not-the-password");
        EXPECT_EXIT_CODE(info, 1);
        // An exact match, so the message appears once and nothing else is printed on standard
        // error.
        EXPECT_EQ(info.err, "trelvik-cli: " + m_addresses.front() + ": wrong user or password\n");
        EXPECT_EQ(info.err.find("not-the-password"), std::string::npos);
        m_cameras->Stop(Patience()); // reads the rest of its log
        EXPECT_EQ(CameraLines("GetSystemDateAndTime -> 200"), 1u) << m_cameras->Output();
        EXPECT_EQ(CameraLines("-> 401") + CameraLines("-> 400"), row.refusals) << m_cameras->Output();
        // All requests together: the 2 open ones plus the refusals, so 3 for wsse and 4 for digest
        // and both. A retry would raise the number.
        EXPECT_EQ(CameraLines(" onvif "), 2u + row.refusals) << m_cameras->Output();
    }
}

TEST_F(OnvifCliTest, EachFaultIsRefusedWithItsReasonAndNothingWritten)
{
    struct Row {
        const char* fault;
        const char* command;
        const char* reason;
    } rows[] = {
        {"snapshot-rtsp", "snapshot", "the snapshot address is not an http address (rtsp://127.0.46.1:554/snapshot)"},
        {"snapshot-offhost", "snapshot", "the snapshot address points to another host (http://127.0.0.2:"},
        {"snapshot-huge", "snapshot", "the snapshot is larger than 8 MiB"},
        {"snapshot-notjpeg", "snapshot", "the snapshot is not a JPEG picture"},
        {"soap-fault", "onvif-info", "SOAP fault: ter:Action (The simulated camera refuses this call)"},
        {"huge-answer", "onvif-info", "the answer is larger than allowed"},
        {"slow", "stream-uris", "no whole answer within the time limit: 1000 ms"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        m_addresses.clear();
        StartCameras({"--onvif-fault", row.fault});
        // One second for each command; the expected message of the slow row gives it as 1000 ms.
        std::vector<std::string> args{row.command, m_addresses.front(), "--timeout", "1"};
        // Only snapshot gets an output file. No row may leave fault.jpg behind, so one name serves
        // them all.
        if (std::string(row.command) == "snapshot")
            args.insert(args.end(), {"-o", File("fault.jpg")});
        auto start = std::chrono::steady_clock::now();
        CommandResult result = Cli(args);
        EXPECT_EXIT_CODE(result, 1);
        EXPECT_NE(result.err.find(row.reason), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(File("fault.jpg")));
        // The slow camera would take minutes: the answer's whole time is bounded.
        if (std::string(row.fault) == "slow")
            EXPECT_LT(std::chrono::steady_clock::now() - start, Scaled(15s));
        m_cameras->Stop(Patience());
    }
}

TEST_F(OnvifCliTest, ACameraThatFailsLeavesTheOthersAnswered)
{
    StartCameras({}, 2);
    // 127.0.46.9 has no camera: its connect is refused.
    CommandResult info = Cli({"onvif-info", m_addresses[0], "127.0.46.9:8000", m_addresses[1], "--format", "json"});
    // One failed camera is enough for exit code 1, yet there is a row for each address, in the
    // order given.
    EXPECT_EXIT_CODE(info, 1);
    json rows = json::parse(info.out, nullptr, false);
    ASSERT_TRUE(rows.is_array() && rows.size() == 3) << info.out;
    EXPECT_EQ(rows[0]["model"], "TRV-ONVIF-001");
    EXPECT_EQ(rows[1]["address"], "127.0.46.9:8000");
    EXPECT_TRUE(rows[1]["error"].get<std::string>().starts_with("cannot connect")) << rows[1];
    EXPECT_EQ(rows[2]["model"], "TRV-ONVIF-002");
    EXPECT_NE(info.err.find("127.0.46.9:8000: cannot connect"), std::string::npos) << info.err;
}

TEST_F(OnvifCliTest, AllAsksEveryCameraTheSearchFinds)
{
    StartCameras({}, 2);
    CommandResult streams =
        Cli({"stream-uris", "--all", "--wait", "1.5", "--format", "json"}, kPassword, {"TRELVIK_INTERFACES=127.0.0.1"});
    // The exit code is not checked, as an answer from another program on loopback could change it.
    json rows = json::parse(streams.out, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << streams.out << streams.err;
    // Other programs on this machine's loopback may answer too: ours are checked.
    for (const std::string& camera : m_addresses) {
        std::size_t profiles = 0;
        // A row without an address falls back to "" and matches no camera, and a row without a uri
        // is not counted as a stream.
        for (const json& row : rows)
            if (row.value("address", "") == camera && row.contains("uri"))
                ++profiles;
        EXPECT_EQ(profiles, 2u) << camera << "\n" << streams.out;
    }
}

TEST_F(OnvifCliTest, SearchWithDetailsFillsEachCameraRow)
{
    StartCameras({"--onvif-clock-offset", "-61", "--model", "HW-SCOPE"}, 2);
    std::vector<std::string> env{"TRELVIK_INTERFACES=127.0.0.1"};
    CommandResult search = Cli({"search", "--protocol", "onvif", "--wait", "1.5", "--onvif-details", "--format", "json"},
                               kPassword, env);
    EXPECT_EXIT_CODE(search, 0);
    json rows = json::parse(search.out, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << search.out;
    std::size_t ours = 0;
    for (const json& row : rows) {
        // Skips whatever else answers on loopback. The count after the loop proves that both
        // cameras were listed, so an empty list cannot pass.
        if (!std::string(row.value("ip", "")).starts_with("127.0.46."))
            continue;
        ++ours;
        EXPECT_EQ(row["manufacturer"], "Simulated Optics") << row;
        EXPECT_EQ(row["model"], "HW-SCOPE") << row;
        EXPECT_EQ(row["firmware"], "V2.4.1 build 20261103") << row;
        EXPECT_EQ(row["serial"], "SN" + row["ip"].get<std::string>()) << row;
        EXPECT_NEAR(row["clock_offset_s"].get<double>(), -61.0, 2.0) << row;
    }
    EXPECT_EQ(ours, 2u) << search.out;

    CommandResult csv = Cli({"search", "--protocol", "onvif", "--wait", "1.5", "--onvif-details", "--format", "csv"},
                            kPassword, env);
    EXPECT_EXIT_CODE(csv, 0);
    // The text ends with a newline, so these must be the last columns of the header, in this
    // order.
    EXPECT_NE(csv.out.find(",device_info,protocol,manufacturer,firmware,serial,clock_offset_s\n"), std::string::npos)
        << csv.out;
    // The clock is set to -61 and may be read a little off; -60 to -62 all begin with -6, so the
    // expected text stops there.
    EXPECT_NE(csv.out.find(",onvif,\"Simulated Optics\",\"V2.4.1 build 20261103\",\"SN127.0.46.1\",-6"),
              std::string::npos)
        << csv.out;

    CommandResult refused =
        Cli({"search", "--protocol", "onvif", "--wait", "1.5", "--onvif-details", "--format", "json"}, "wrong", env);
    // The search itself worked, so a refused login does not change its exit code; the reason goes
    // into the camera's row.
    EXPECT_EXIT_CODE(refused, 0);
    json refusedRows = json::parse(refused.out, nullptr, false);
    ASSERT_TRUE(refusedRows.is_array()) << refused.out;
    for (const json& row : refusedRows) {
        if (!std::string(row.value("ip", "")).starts_with("127.0.46."))
            continue;
        // The key must be there with a null value, not left out.
        EXPECT_TRUE(row["manufacturer"].is_null()) << row;
        EXPECT_EQ(row["onvif_error"], "wrong user or password") << row;
    }
}

TEST_F(OnvifCliTest, CommandsRefuseWhatNamesNoCamera)
{
    // In turn: no address, --all together with an address, a host name in place of an IP address,
    // a port above 65535, and a snapshot without -o. No camera is started, and exit code 2 sets
    // these apart from the 1 of a camera that fails.
    struct Row {
        std::vector<std::string> args;
    } rows[] = {
        {{"onvif-info"}},
        {{"onvif-info", "--all", "127.0.46.1"}},
        {{"stream-uris", "camera.example"}},
        {{"stream-uris", "127.0.46.1:70000"}},
        {{"snapshot", "127.0.46.1"}},
    };
    for (const Row& row : rows) {
        CommandResult result = Cli(row.args);
        EXPECT_EXIT_CODE(result, 2);
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

} // namespace
} // namespace trelvik::test

// trelvik-cli search against trelvik-device, loopback only.
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

const test::ChildOptions kLoopbackEnv{.env = {"TRELVIK_INTERFACES=127.0.0.1"}};

class CliSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fleet = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            TRELVIK_DEVICE_PATH, "--no-http", "--count", "3", "--base-ip", "127.0.16.1", "--type", "IPCAMERA",
            "--type", "DVS", "--dvs-type", "4", "--model", "Cam, \"Pro\""});
        ASSERT_TRUE(m_fleet->WaitForLine("ready", test::Patience()));
    }
    std::unique_ptr<test::ChildProcess> m_fleet;
};

TEST_F(CliSearch, JsonHasEveryKeyWithNumbersAsNumbers)
{
    test::CommandResult r =
        test::RunCommand({TRELVIK_CLI_PATH, "search", "--wait", "1", "--format", "json"}, kLoopbackEnv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("searching"), std::string::npos) << "no status line off a terminal: " << r.err;
    // Only the test's own fleet: other simulators on this machine may answer too.
    nlohmann::json devices = nlohmann::json::array();
    for (const nlohmann::json& d : nlohmann::json::parse(r.out))
        if (d["ip"].get<std::string>().starts_with("127.0.16."))
            devices.push_back(d);
    ASSERT_EQ(devices.size(), 3u);
    // Listed in arrival order, which the devices choose anew for each search.
    EXPECT_GT(devices[1]["index"].get<int>(), devices[0]["index"].get<int>());
    auto second = std::find_if(devices.begin(), devices.end(),
                               [](const nlohmann::json& d) { return d["ip"] == "127.0.16.2"; });
    ASSERT_NE(second, devices.end());
    const nlohmann::json& dvs = *second;
    EXPECT_EQ(dvs["type"], "DVS");
    EXPECT_EQ(dvs["model"], "Cam, \"Pro\"");
    EXPECT_EQ(dvs["ip"], "127.0.16.2");
    EXPECT_EQ(dvs["http_port"], 80);
    EXPECT_EQ(dvs["rtsp_port"], 554);
    EXPECT_EQ(dvs["mac"], "00:1A:2B:00:00:02");
    EXPECT_EQ(dvs["channels"], 1);
    EXPECT_TRUE(dvs["mac_crc"].is_number());
    EXPECT_EQ(dvs["device_info"], 0x22A14);
    EXPECT_EQ(dvs["reply_from"], "127.0.16.2") << "each device answers from its own address";
}

TEST_F(CliSearch, CsvQuotesEveryTextAndTableHasHeadings)
{
    test::CommandResult csv = test::RunCommand({TRELVIK_CLI_PATH, "search", "--wait", "1", "--format", "csv"}, kLoopbackEnv);
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
              "index,type,model,ip,http_port,rtsp_port,mac,channels,mac_crc,device_info,protocol");
    EXPECT_NE(csv.out.find(",\"IPCAMERA\",\"Cam, \"\"Pro\"\"\",\"127.0.16.1\",80,554,\"00:1A:2B:00:00:01\",1,"),
              std::string::npos)
        << csv.out;

    // A device that answers from another address than the one it reports.
    test::ChildProcess elsewhere({TRELVIK_DEVICE_PATH, "--no-http", "--base-ip", "127.0.17.1", "--reply-from-default"});
    ASSERT_TRUE(elsewhere.WaitForLine("ready", test::Patience()));
    test::CommandResult table = test::RunCommand({TRELVIK_CLI_PATH, "search", "--wait", "1"}, kLoopbackEnv);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out.rfind("序号  设备类型", 0), 0u) << table.out;
    EXPECT_NE(table.out.find("127.0.16.3 "), std::string::npos) << "answered from its own address\n" << table.out;
    // The reply came from 127.0.0.1, not from the address the device reports: marked, with a note.
    EXPECT_NE(table.out.find("127.0.17.1*"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\n* the reply came from another address"), std::string::npos) << table.out;
    EXPECT_TRUE(table.err.empty()) << table.err;
}

// English changes the table's headings; the CSV and JSON keys stay as they are.
TEST_F(CliSearch, EnglishHeadingsAndTheSameKeys)
{
    test::ChildOptions english = kLoopbackEnv;
    english.env.push_back("TRELVIK_LANGUAGE=en");
    test::CommandResult table = test::RunCommand({TRELVIK_CLI_PATH, "search", "--wait", "1"}, english);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // Widths follow the rows, and other simulators on the machine may answer too.
    std::string heading = table.out.substr(0, table.out.find('\n'));
    std::regex gap("  +");
    std::vector<std::string> headings(std::sregex_token_iterator(heading.begin(), heading.end(), gap, -1), {});
    EXPECT_EQ(headings, (std::vector<std::string>{"No.", "Device type", "Model", "IP address", "HTTP port",
                                                  "RTSP port", "MAC address", "Channels", "Mark"}))
        << table.out;
    test::CommandResult chinese =
        test::RunCommand({TRELVIK_CLI_PATH, "search", "--wait", "1", "--format", "csv"}, kLoopbackEnv);
    test::CommandResult inEnglish =
        test::RunCommand({TRELVIK_CLI_PATH, "search", "--wait", "1", "--format", "csv"}, english);
    EXPECT_EQ(inEnglish.out.substr(0, inEnglish.out.find('\n')), chinese.out.substr(0, chinese.out.find('\n')));
    // The rows come in another order each search: compare the keys, not the text.
    auto firstKeys = [](const std::string& out) {
        std::vector<std::string> keys;
        nlohmann::json rows = nlohmann::json::parse(out, nullptr, false);
        if (rows.is_array() && !rows.empty())
            for (const auto& item : rows[0].items())
                keys.push_back(item.key());
        return keys;
    };
    chinese = test::RunCommand({TRELVIK_CLI_PATH, "search", "--wait", "1", "--format", "json"}, kLoopbackEnv);
    inEnglish = test::RunCommand({TRELVIK_CLI_PATH, "search", "--wait", "1", "--format", "json"}, english);
    EXPECT_FALSE(firstKeys(chinese.out).empty()) << chinese.out;
    EXPECT_EQ(firstKeys(inEnglish.out), firstKeys(chinese.out));
}

TEST_F(CliSearch, RowsPastMaxDevicesAreCountedOnStandardError)
{
    test::TempFolder folder("trelvik-cli-max");
    ASSERT_TRUE(folder.Valid());
    const std::filesystem::path& config = folder.Path();
    std::filesystem::create_directories(config / "trelvik");
    std::ofstream(config / "trelvik" / "trelvik.conf") << "MaxDevices=2\n";
    test::CommandResult r = test::RunCommand(
        {TRELVIK_CLI_PATH, "search", "--wait", "1", "--format", "json"},
        {.env = {"TRELVIK_INTERFACES=127.0.0.1", "XDG_CONFIG_HOME=" + config.string()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 2u);
    // Three devices of the test's own answered (others on this machine may add to them).
    std::size_t at = r.err.find(" more devices were not listed (at most 2 rows; the setting MaxDevices raises it)");
    ASSERT_NE(at, std::string::npos) << r.err;
    std::size_t start = r.err.rfind(' ', at - 1) + 1;
    EXPECT_GE(std::stoul(r.err.substr(start, at - start)), 1u) << r.err;
}

TEST_F(CliSearch, TerminalShowsWhatTheSearchDoesAndWipesItBeforeTheResult)
{
    // Standard error on a terminal, standard output on a pipe: `trelvik-cli search > devices.txt`.
    test::CommandResult r = test::RunCommand({TRELVIK_CLI_PATH, "search", "--wait", "1.5", "--format", "csv"},
                                             {.env = {"TRELVIK_INTERFACES=127.0.0.1"}, .stderrOnTerminal = true});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(",\"127.0.16.3\","), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("searching"), std::string::npos) << "the status stays off the result: " << r.out;
    EXPECT_NE(r.err.find("\r\033[Ksearching from 1 interface(s): 2 s left, "), std::string::npos) << r.err;
    // Other simulators on the machine may answer too: the counts shown grow to at
    // least this test's fleet and never pass the rows printed.
    std::size_t rows = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')) - 1;
    std::size_t most = 0;
    const std::regex count(R"(, (\d+) device\(s\) so far)");
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), count); it != std::sregex_iterator(); ++it)
        most = std::max(most, static_cast<std::size_t>(std::stoul((*it)[1])));
    EXPECT_GE(most, 3u) << "the fleet's replies are counted while the search waits: " << r.err;
    EXPECT_LE(most, rows) << r.err << "\n" << r.out;
    // The last thing on the terminal wipes the line, so the prompt starts clean.
    EXPECT_TRUE(r.err.ends_with("\r\033[K")) << r.err;
}

TEST_F(CliSearch, TargetsShowTheirProgressAndTheWaitFollowsThem)
{
    test::TempFolder config("trelvik-cli-targets");
    std::filesystem::create_directories(config.Path() / "trelvik");
    // Slow enough that the terminal sees the targets go out.
    std::ofstream(config.Path() / "trelvik" / "trelvik.conf") << "TargetRate=500\n";
    test::ChildOptions options{.env = {"TRELVIK_INTERFACES=127.0.0.1", "XDG_CONFIG_HOME=" + config.String()},
                               .withoutUserSettings = true,
                               .stderrOnTerminal = true};
    struct Case {
        std::vector<std::string> more;
        const char* via; // of the fleet's rows
    };
    const Case cases[] = {
        {{"--no-local"}, "target"},
        {{}, "local"}, // loopback is a local subnet: the local search reaches the fleet itself
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{TRELVIK_CLI_PATH, "search", "--wait", "0.5", "--format", "json",
                                      "--target", "127.0.16.0/24"};
        argv.insert(argv.end(), c.more.begin(), c.more.end());
        test::CommandResult r = test::RunCommand(argv, options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::size_t sending = r.err.find("\r\033[Ksending to targets: ");
        std::size_t waiting = r.err.find("\r\033[Ksearching from 1 interface(s): ");
        ASSERT_NE(sending, std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" of 256, "), std::string::npos) << r.err;
        EXPECT_NE(waiting, std::string::npos) << "the wait follows the last target: " << r.err;
        EXPECT_LT(sending, waiting) << r.err;
        nlohmann::json list = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(list.is_array()) << r.out;
        int fleet = 0;
        for (const nlohmann::json& row : list) {
            if (!row["ip"].get<std::string>().starts_with("127.0.16."))
                continue;
            ++fleet;
            EXPECT_EQ(row["via"], c.via) << row.dump();
        }
        EXPECT_EQ(fleet, 3) << r.out;
    }
}

TEST(CliSearchFailure, TargetsNoDeviceCanHoldAreRefusedBeforeAnySocket)
{
    // Refused while the targets are read: exit 2 and the reason, with no socket
    // opened (the interface given exists nowhere, so a send would say so instead).
    for (const char* spec : {"224.0.0.0/16", "239.255.255.0/24", "240.0.0.0/16", "255.255.0.0/16", "0.0.0.0/16"}) {
        test::CommandResult r = test::RunCommand(
            {TRELVIK_CLI_PATH, "search", "--wait", "0", "--interface", "192.0.2.1", "--target", spec});
        EXPECT_EQ(r.exitCode, 2) << spec << ": " << r.err;
        EXPECT_NE(r.err.find(spec), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("no search socket"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST(CliSearchFailure, NoSocketIsAnErrorWithOneLine)
{
    // 192.0.2.1 is no local address, so no socket opens and nothing is sent.
    test::CommandResult r = test::RunCommand({TRELVIK_CLI_PATH, "search", "--wait", "0.1", "--interface", "192.0.2.1"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("no search socket"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_TRUE(r.out.empty());
}

} // namespace
} // namespace trelvik

// Two sites' watches publish to Debian's mosquitto over TLS with a password, all
// in namespaces of the test's own; the broker restarts in the middle.
#include "tests/support/child_process.h"
#include "tests/support/netns_lab.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

// Runs the command-line tool against a real TLS broker across two simulated sites and compares
// what the watches print with what a subscriber receives. The fixture builds the namespaces,
// certificates and broker configuration once per test, and the tests then start the broker,
// simulated devices and watches on top of it. Device processes cause found and gone events, a
// watch prints and publishes them, and the long test reads them back both from the subscriber and
// through the sites command. The broker has to be running before a subscriber, and the
// subscription confirmed before any watch starts, or early events would be missed. A last group of
// option checks needs neither namespaces nor a broker.
constexpr const char* kBroker = "10.20.0.1";
// Also the broker's, but not in its certificate: a client that checks the name refuses it.
constexpr const char* kBrokerOtherName = "10.20.0.2";
constexpr const char* kUser = "watch";
constexpr const char* kPassword = "s3cret-w";

// Asks the shell to resolve the name on PATH, without starting the program. The name is pasted
// into the shell command unquoted, so it must be a plain word.
bool HaveProgram(const std::string& name)
{
    return test::RunCommand({"sh", "-c", "command -v " + name}).exitCode == 0;
}

// A site: a PC with one leg towards the broker and one on its LAN, where devices sit.
struct SitePlan {
    // Given to the watch as --site and expected back unchanged as the site's name in the JSON
    // listing; only in the topic is it escaped.
    std::string name;
    std::string pc;
    std::string lanSegment;
    // Also becomes one digit of the MAC addresses, so it must stay between 0 and 9.
    int subnet; // 10.20.<subnet>.0/24
    std::string upAddress;
};

// The order matters: the long test keeps its watches, read positions and topics in arrays indexed
// like this one, and refers to entry 0 as north and to pcN and pcS by name.
const SitePlan kSites[] = {
    {"north", "pcN", "lanN", 1, "10.20.0.11/24"},
    {"south/2", "pcS", "lanS", 2, "10.20.0.12/24"}, // a site name that is no safe topic level
};

// Gives a bare address without a prefix length, since it is also used for --base-ip and
// --interface; SetUp appends /24 itself. For north and host 64 the result is 10.20.1.64.
std::string LanAddress(const SitePlan& site, int host)
{
    return "10.20." + std::to_string(site.subnet) + "." + std::to_string(host);
}

// Subnet and n each fill a single digit behind a fixed 0, so both must be 0 to 9. Device 3 of
// north is 02:4D:51:00:01:03. The upper-case hex has to match the tool's output, because events
// are compared as text.
std::string Mac(const SitePlan& site, int n)
{
    return "02:4D:51:00:0" + std::to_string(site.subnet) + ":0" + std::to_string(n);
}

// An event line about a device: "found 02:..:01"; empty for another line.
std::string EventOf(const nlohmann::json& event)
{
    // Callers parse with exceptions turned off, so a line that is not JSON arrives here as a
    // discarded value. That is not an object, and it ends up as the empty string like any
    // unrelated line.
    if (!event.is_object() || !event.contains("event") || !event.contains("mac"))
        return "";
    return event["event"].get<std::string>() + " " + event["mac"].get<std::string>();
}

// Holds what both broker tests share: the namespaces, the folder with keys and configuration, and
// the current broker process. Tests start the broker themselves, so that one of them can stop it
// and start it again with the same files.
class MqttSites : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip returns from SetUp at once and the test body does not run, so nothing after this
        // may be needed for cleaning up.
        std::string why = test::NetnsLab::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << "no network namespaces here: " << why;
        // These are checked before the lab is built, so a machine lacking one of them skips
        // without creating any namespace.
        for (const char* program : {"mosquitto", "mosquitto_passwd", "mosquitto_sub", "openssl"})
            if (!HaveProgram(program))
                GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(m_folder.Valid());
        m_lab = std::make_unique<test::NetnsLab>();
        // The broker host carries both addresses on one interface. The second lets a client reach
        // the same broker under an address its certificate does not name.
        bool ok = m_lab->AddSegment("core") && m_lab->Connect("broker", "eth0", "core", std::string(kBroker) + "/24") &&
                  m_lab->Ip("broker", {"addr", "add", std::string(kBrokerOtherName) + "/24", "dev", "eth0"});
        for (const SitePlan& site : kSites) {
            ok = ok && m_lab->AddSegment(site.lanSegment) && m_lab->Connect(site.pc, "wan", "core", site.upAddress) &&
                 m_lab->Connect(site.pc, "lan", site.lanSegment, LanAddress(site, 2) + "/24") &&
                 m_lab->Connect(site.pc + "d1", "eth0", site.lanSegment, LanAddress(site, 64) + "/24") &&
                 m_lab->Connect(site.pc + "d2", "eth0", site.lanSegment, LanAddress(site, 70) + "/24");
        }
        ASSERT_TRUE(ok) << m_lab->LastError();
        // MakeBrokerFiles uses fatal assertions, which return only from the function they are in;
        // the wrapper carries a failure up to SetUp.
        ASSERT_NO_FATAL_FAILURE(MakeBrokerFiles());
    }

    std::string File(const std::string& name) const { return (m_folder.Path() / name).string(); }

    // Runs in the temporary folder, so the openssl calls can use bare file names. A failure
    // returns only from Run, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void Run(const std::vector<std::string>& argv)
    {
        test::CommandResult result = test::RunCommand(argv, {.workDir = m_folder.String()});
        ASSERT_EQ(result.exitCode, 0) << argv[0] << ": " << result.out << result.err;
    }

    // A CA of the test's own, the broker's certificate for kBroker alone, a password file.
    void MakeBrokerFiles()
    {
        ASSERT_NO_FATAL_FAILURE(Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
                                     "-out", "ca.crt", "-days", "2", "-subj", "/CN=trelvik test CA"}));
        ASSERT_NO_FATAL_FAILURE(Run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                                     "server.csr", "-subj", std::string("/CN=") + kBroker}));
        // The address goes in as an IP subject alternative name, passed at signing time through
        // -extfile. It lists kBroker alone; adding the other address would make the wrong-name
        // case succeed.
        m_folder.Write("san.ext", std::string("subjectAltName=IP:") + kBroker + "\n");
        ASSERT_NO_FATAL_FAILURE(Run({"openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                                     "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "san.ext"}));
        // Another CA, which did not sign the broker's certificate.
        ASSERT_NO_FATAL_FAILURE(Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                     "other.key", "-out", "other.crt", "-days", "2", "-subj", "/CN=other CA"}));
        // mosquitto_passwd without -c updates an existing file, so an empty one has to be there
        // first.
        m_folder.Write("passwd", "");
        ASSERT_NO_FATAL_FAILURE(Run({"mosquitto_passwd", "-b", File("passwd"), kUser, kPassword}));
        // This is the clear-text line the clients read through --mqtt-password-file; passwd above
        // holds the broker's hashed entry for the same password.
        m_folder.Write("password", std::string(kPassword) + "\n");
        // Persistence keeps the subscriber's session and its undelivered messages over the
        // restart. File("") yields the folder path with a trailing slash, which mosquitto needs
        // because it puts its database name directly behind it. The information log type is needed
        // for the start-up line StartBroker waits for.
        std::string conf = "user root\npersistence true\npersistence_location " + File("") +
                           "\nallow_anonymous false\npassword_file " + File("passwd") +
                           "\nlog_dest stderr\nlog_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
        // Both addresses get a listener with the same certificate, so a client using the second
        // one completes a real connection and can fail only on the name.
        for (const char* address : {kBroker, kBrokerOtherName})
            conf += std::string("listener 8883 ") + address + "\ncafile " + File("ca.crt") + "\ncertfile " +
                    File("server.crt") + "\nkeyfile " + File("server.key") + "\n";
        m_folder.Write("mosquitto.conf", conf);
    }

    // Can be called again after m_broker has been stopped: the new process reads the same
    // configuration and persistence folder. It returns once the log says the broker is running.
    // The log goes to stderr, hence mergeStderr.
    void StartBroker()
    {
        m_broker = std::make_unique<test::ChildProcess>(
            m_lab->Exec("broker", {"mosquitto", "-c", File("mosquitto.conf")}), test::ChildOptions{.mergeStderr = true});
        ASSERT_TRUE(m_broker->WaitForLine([](const std::string& l) { return l.find(" running") != std::string::npos; },
                                          test::Patience()))
            << m_broker->Output();
    }

    // The password file must remain the last element, because RefusesAWrongCaNameOrPassword swaps
    // it by overwriting argv.back(). The address has no port, so the client has to arrive at 8883
    // by its default for mqtts.
    std::vector<std::string> BrokerOptions(const std::string& address = kBroker, const std::string& ca = "ca.crt")
    {
        return {"--mqtt",      std::string("mqtts://") + address, "--mqtt-ca", File(ca), "--mqtt-user", kUser,
                "--mqtt-password-file", File("password")};
    }

    // Points the configuration directory into the temporary folder, so settings of the user
    // running the tests do not alter the results.
    test::ChildOptions CliOptions() const
    {
        return {.env = {"XDG_CONFIG_HOME=" + File("config")}, .withoutUserSettings = true};
    }

    // Host 1 simulates two devices, with MAC numbers 1 and 2 starting at .64; host 2 simulates
    // one, number 3 at .70. Stopping host 2 therefore removes exactly one device from a site. A
    // missing ready line is a non-fatal failure, since a fatal assertion cannot be used in a
    // function that returns a value.
    std::unique_ptr<test::ChildProcess> StartDevice(const SitePlan& site, int which)
    {
        int host = which == 1 ? 64 : 70;
        auto fleet = std::make_unique<test::ChildProcess>(m_lab->Exec(
            site.pc + "d" + std::to_string(which),
            {TRELVIK_DEVICE_PATH, "--no-http", "--listen-any", "--count", which == 1 ? "2" : "1", "--base-ip",
             LanAddress(site, host), "--mac-base", Mac(site, which == 1 ? 1 : 3)}));
        EXPECT_TRUE(fleet->WaitForLine("ready", test::Patience())) << "trelvik-device in " << site.pc;
        return fleet;
    }

    // The search is tied to the PC's LAN address, because the PC also has a leg on the broker's
    // segment. The process is returned without waiting; callers use WatchSaw to learn when it has
    // found something.
    std::unique_ptr<test::ChildProcess> StartWatch(const SitePlan& site)
    {
        std::vector<std::string> argv{TRELVIK_CLI_PATH, "search",  "--watch",      "1",
                                      "--wait",         "0.5",     "--format",     "json",
                                      "--interface",    LanAddress(site, 2), "--site", site.name,
                                      "--mqtt-retry-max", "1"};
        for (const std::string& option : BrokerOptions())
            argv.push_back(option);
        return std::make_unique<test::ChildProcess>(m_lab->Exec(site.pc, argv), CliOptions());
    }

    // The watch printed `event` about `mac` (from line `from` on).
    bool WatchSaw(test::ChildProcess& watch, const std::string& event, std::size_t& from)
    {
        // The search for a match starts at from and skips other events on the way.
        std::optional<std::size_t> line = watch.WaitForLine(
            [&](const std::string& l) { return EventOf(nlohmann::json::parse(l, nullptr, false)) == event; },
            test::Patience(), from);
        // Moving past the matched line keeps a later wait for the same text from being satisfied
        // by the old one. On a timeout from is left as it was.
        if (line)
            from = *line + 1;
        return line.has_value();
    }

    // The events of `site` the subscriber received so far, in order.
    // A message the broker sends again to the subscriber (its DUP flag set: the
    // subscriber's acknowledgement was lost in the restart) is that leg's
    // at-least-once, not a second publish: it is left out.
    std::vector<std::string> Received(test::ChildProcess& subscriber, const std::string& topic)
    {
        // Rebuilt from the subscriber's whole output on each call, so it can be called repeatedly
        // while messages are still arriving.
        std::vector<std::string> events;
        bool again = false;
        for (const std::string& line : subscriber.Lines()) {
            // With -d the client logs a PUBLISH line ahead of the message it prints, and the digit
            // after d is the DUP flag. The flag is remembered until the message line follows.
            if (line.find("received PUBLISH (") != std::string::npos) {
                again = line.find("received PUBLISH (d1") != std::string::npos;
                continue;
            }
            if (!line.starts_with("trelvik/"))
                continue; // the client's other debug lines (sending PUBACK)
            // With -v a line is the topic, a space and the payload. The space in the comparison
            // keeps a longer topic with the same beginning from matching, and the payload starts
            // one character after the topic.
            if (line.starts_with(topic + " ") && !again)
                events.push_back(EventOf(nlohmann::json::parse(line.substr(topic.size() + 1), nullptr, false)));
            // The flag applies to one message only, whichever site it belonged to; left set, it
            // would drop the next message as well.
            again = false;
        }
        return events;
    }

    // Reads from the first line, not from a saved position, so the result is the full list to
    // compare with Received. Lines that are not device events are dropped.
    std::vector<std::string> Printed(test::ChildProcess& watch)
    {
        std::vector<std::string> events;
        for (const std::string& line : watch.Lines()) {
            std::string event = EventOf(nlohmann::json::parse(line, nullptr, false));
            if (!event.empty())
                events.push_back(event);
        }
        return events;
    }

    // Members are destroyed in reverse order: the broker goes first, then the namespaces, and the
    // folder with the broker's files last. Keep the folder declared first.
    test::TempFolder m_folder{"trelvik-mqtt"};
    std::unique_ptr<test::NetnsLab> m_lab;
    std::unique_ptr<test::ChildProcess> m_broker;
};

TEST_F(MqttSites, EveryEventArrivesOnceInOrderAcrossABrokerRestart)
{
    ASSERT_NO_FATAL_FAILURE(StartBroker());
    // A subscriber with a session the broker keeps across its restart.
    test::ChildProcess subscriber(m_lab->Exec(
        "broker", {"stdbuf", "-oL", "mosquitto_sub", "-h", kBroker, "-p", "8883", "--cafile", File("ca.crt"), "-u", kUser, "-P",
                   kPassword, "-q", "1", "-c", "-i", "trelvik-test-events", "-v", "-d", "-t", "trelvik/+/events"}));
    // Waiting for SUBACK ensures the subscription exists before a watch can publish; an event sent
    // earlier would not be kept for this session.
    ASSERT_TRUE(subscriber.WaitForLine([](const std::string& l) { return l.find("SUBACK") != std::string::npos; },
                                       test::Patience()))
        << subscriber.Output();

    std::map<std::string, std::unique_ptr<test::ChildProcess>> fleets; // "<pc>d<n>"
    std::vector<std::unique_ptr<test::ChildProcess>> watches;
    // For each site, the first watch output line not yet examined. It is handed to WatchSaw by
    // reference and moves forward with each event found.
    std::vector<std::size_t> read(std::size(kSites), 0);
    for (const SitePlan& site : kSites) {
        fleets[site.pc + "d1"] = StartDevice(site, 1);
        fleets[site.pc + "d2"] = StartDevice(site, 2);
        watches.push_back(StartWatch(site));
    }
    // The first search finds a site's devices in the order their replies came.
    for (std::size_t s = 0; s < std::size(kSites); ++s) {
        std::size_t last = 0;
        for (int n : {1, 2, 3}) {
            std::size_t from = 0;
            ASSERT_TRUE(WatchSaw(*watches[s], "found " + Mac(kSites[s], n), from)) << watches[s]->Output();
            last = std::max(last, from);
        }
        read[s] = last;
    }

    // A second view follows the sites as they change.
    std::vector<std::string> sitesWatchArgv{TRELVIK_CLI_PATH, "sites", "--watch", "--format", "json",
                                            "--mqtt-retry-max", "1"};
    for (const std::string& option : BrokerOptions())
        sitesWatchArgv.push_back(option);
    test::ChildProcess sitesWatch(m_lab->Exec("pcS", sitesWatchArgv), CliOptions());
    // The closing bracket ends the first full listing. From then on the view prints changes as one
    // JSON object per line, which is the form printed below relies on.
    ASSERT_TRUE(sitesWatch.WaitForLine("]", test::Patience())) << sitesWatch.Output();

    // The third device of the first site leaves while the broker is up.
    fleets["pcNd2"]->Stop();
    ASSERT_TRUE(WatchSaw(*watches[0], "gone " + Mac(kSites[0], 3), read[0])) << watches[0]->Output();
    // Waits until the event has gone all the way through before the broker is stopped, so this one
    // is delivered live and the later ones test the queueing.
    ASSERT_TRUE(subscriber.WaitForLine(
        [&](const std::string& line) { return line.starts_with("trelvik/north/events {\"event\":\"gone\""); },
        test::Patience()));

    // The other view printed the device leaving as it happened.
    auto printed = [&](const char* key, const std::string& value, const std::string& id, std::size_t from = 0) {
        // Waits for a change line about north that has the given key, value and id. A field that
        // is absent counts as empty, so an id of "" matches changes to the agent, which name no
        // device.
        return sitesWatch
            .WaitForLine(
                [&](const std::string& line) {
                    nlohmann::json change = nlohmann::json::parse(line, nullptr, false);
                    return change.is_object() && change.value("site", "") == "north" &&
                           change.value(key, "") == value && change.value("id", "") == id;
                },
                test::Patience(), from)
            .has_value();
    };
    ASSERT_TRUE(printed("change", "gone", Mac(kSites[0], 3))) << sitesWatch.Output();

    // The broker stops; meanwhile one device leaves and another comes back.
    m_broker->Stop();
    fleets["pcSd2"]->Stop();
    fleets["pcNd2"] = StartDevice(kSites[0], 2);
    // Both events must be seen before the broker starts again. That way they arise while there is
    // nothing to publish to, and the watches have to hold them until they reconnect.
    ASSERT_TRUE(WatchSaw(*watches[1], "gone " + Mac(kSites[1], 3), read[1])) << watches[1]->Output();
    ASSERT_TRUE(WatchSaw(*watches[0], "found " + Mac(kSites[0], 3), read[0])) << watches[0]->Output();
    ASSERT_NO_FATAL_FAILURE(StartBroker());

    // And after the restart the device of the second site comes back.
    fleets["pcSd2"] = StartDevice(kSites[1], 2);
    ASSERT_TRUE(WatchSaw(*watches[1], "found " + Mac(kSites[1], 3), read[1])) << watches[1]->Output();

    // The slash in south/2 is escaped as %2F. Unescaped it would add a topic level, and the
    // subscription trelvik/+/events, whose plus stands for exactly one level, would not match.
    const std::string topics[] = {"trelvik/north/events", "trelvik/south%2F2/events"};
    for (std::size_t s = 0; s < std::size(kSites); ++s) {
        // The printed list is fixed first and the subscriber then gets time to catch up with it.
        // The wait ignores the line's content and counts instead, accepting more than expected so
        // that a duplicate shows up in the comparison rather than as a timeout. With only the
        // changes made above, a site has five events: three found, one gone, one found.
        std::vector<std::string> printed = Printed(*watches[s]);
        ASSERT_TRUE(subscriber.WaitForLine(
            [&](const std::string&) { return Received(subscriber, topics[s]).size() >= printed.size(); },
            test::Patience()))
            << subscriber.Output();
        // Each event of the site once, in the order the watch saw them.
        EXPECT_EQ(Received(subscriber, topics[s]), printed) << kSites[s].name << "\n" << subscriber.Output();
    }

    // A fresh client with no earlier state: what it lists comes from the broker after its restart.
    test::CommandResult sites = test::RunCommand(
        m_lab->Exec("pcN", [&] {
            std::vector<std::string> argv{TRELVIK_CLI_PATH, "sites", "--format", "json"};
            for (const std::string& option : BrokerOptions())
                argv.push_back(option);
            return argv;
        }()),
        CliOptions());
    ASSERT_EQ(sites.exitCode, 0) << sites.err;
    nlohmann::json listed = nlohmann::json::parse(sites.out);
    std::map<std::string, std::set<std::string>> devices;
    std::map<std::string, std::string> agents;
    for (const auto& site : listed) {
        agents[site["site"]] = site["agent"];
        for (const auto& device : site["devices"])
            devices[site["site"]].insert(device["state"]["mac"].get<std::string>());
    }
    // All three devices are expected at both sites, because each second host was started again
    // after it had been stopped.
    std::map<std::string, std::set<std::string>> expected;
    for (const SitePlan& site : kSites)
        expected[site.name] = {Mac(site, 1), Mac(site, 2), Mac(site, 3)};
    EXPECT_EQ(devices, expected) << sites.out;
    EXPECT_EQ(agents, (std::map<std::string, std::string>{{"north", "online"}, {"south/2", "online"}})) << sites.out;

    // The view is back too: it tells the first site's watch online again (the
    // broker told its will, offline, as it stopped).
    std::size_t restarted = 0;
    // Finds the position after the last offline line, so that the online state reported before the
    // restart cannot satisfy the next check.
    for (std::size_t i = 0; i < sitesWatch.Lines().size(); ++i)
        if (sitesWatch.Lines()[i].find("\"agent\":\"offline\"") != std::string::npos)
            restarted = i + 1;
    ASSERT_TRUE(printed("agent", "online", "", restarted)) << sitesWatch.Output();
    sitesWatch.WaitForLine("", std::chrono::milliseconds(200)); // reads in what it printed so far
    // The view already printed an offline line for the restart; counting from here makes the last
    // check wait for a new one.
    std::size_t beforeLeaving = sitesWatch.Lines().size();

    // A watch that stops says so on the broker.
    watches[0]->Stop();
    sites = test::RunCommand(m_lab->Exec("pcS", [&] {
        std::vector<std::string> argv{TRELVIK_CLI_PATH, "sites"};
        for (const std::string& option : BrokerOptions())
            argv.push_back(option);
        return argv;
    }()),
                             CliOptions());
    // The site keeps its three devices in the listing although its watch is offline.
    EXPECT_NE(sites.out.find("north: offline, 3 device(s)"), std::string::npos) << sites.out;
    EXPECT_TRUE(printed("agent", "offline", "", beforeLeaving)) << sitesWatch.Output();
}

// The broker is trusted only with the right CA, under the name in its certificate,
// and with the right password.
TEST_F(MqttSites, RefusesAWrongCaNameOrPassword)
{
    ASSERT_NO_FATAL_FAILURE(StartBroker());
    m_folder.Write("wrong", "not-it\n");
    // The first row must succeed. The others differ from it in one value each, so a refusal can be
    // put down to that value.
    struct Case {
        const char* name;
        std::string address;
        std::string ca;
        std::string passwordFile;
    } cases[] = {
        {"the broker's own CA and name", kBroker, "ca.crt", "password"},
        {"a CA that did not sign the certificate", kBroker, "other.crt", "password"},
        {"an address the certificate does not name", kBrokerOtherName, "ca.crt", "password"},
        {"a wrong password", kBroker, "ca.crt", "wrong"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{TRELVIK_CLI_PATH, "sites", "--wait", "3"};
        for (const std::string& option : BrokerOptions(c.address, c.ca))
            argv.push_back(option);
        // Replaces the password file, which BrokerOptions puts last.
        argv.back() = File(c.passwordFile);
        test::CommandResult result = test::RunCommand(m_lab->Exec("pcN", argv), CliOptions());
        // The good case is recognised by its text, so this string and the first row's name have to
        // be changed together.
        bool good = std::string(c.name) == "the broker's own CA and name";
        EXPECT_EQ(result.exitCode, good ? 0 : 1) << c.name << ": " << result.err;
    }
}

} // namespace
} // namespace trelvik

namespace trelvik {
namespace {

// What is refused before anything is sent: no broker is needed for these.
TEST(MqttOptions, RefusesWhatCannotBeUsed)
{
    test::TempFolder folder("trelvik-mqtt-options");
    ASSERT_TRUE(folder.Valid());
    folder.Write("empty", "");
    // Here says is a fragment of the expected error message, so that a case refused for some other
    // reason does not pass.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"--mqtt without --watch", {"search", "--mqtt", "mqtt://127.0.0.1"}, "give --watch"},
        {"another scheme", {"search", "--watch", "1", "--mqtt", "http://127.0.0.1"}, "mqtt:// or mqtts://"},
        {"a password in the address", {"sites", "--mqtt", "mqtt://u:p@127.0.0.1"}, "no user or password"},
        {"a CA file for a plain broker", {"sites", "--mqtt", "mqtt://127.0.0.1", "--mqtt-ca", "x.pem"}, "TLS broker"},
        {"an empty password file",
         {"sites", "--mqtt", "mqtt://127.0.0.1", "--mqtt-user", "u", "--mqtt-password-file", (folder.Path() / "empty").string()},
         "no password line"},
        {"a password without a user",
         {"sites", "--mqtt", "mqtt://127.0.0.1", "--mqtt-password-file", "-"},
         "needs a user"},
        {"no broker at all", {"sites"}, "no broker"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{TRELVIK_CLI_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Standard input holds a password line for the case that passes - as its file, leaving the
        // absent user as the reason for refusal.
        test::CommandResult result = test::RunCommand(
            argv, {.env = {"XDG_CONFIG_HOME=" + folder.String(), "TRELVIK_INTERFACES=127.0.0.1"},
                   .withoutUserSettings = true,
                   .input = "secret\n"});
        // Exit code 2 marks options that are refused; a broker connection that fails gives 1, as
        // in the test above.
        EXPECT_EQ(result.exitCode, 2) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.name << ": " << result.err;
    }
}

} // namespace
} // namespace trelvik

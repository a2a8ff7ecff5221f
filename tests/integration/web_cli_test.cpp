// The web commands end to end: trelvik-cli against trelvik-device on loopback.
#include "tests/support/child_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace trelvik::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDeviceIp = "127.0.44.1";
// The device and the commands both get this password by default, so a test must pass another one
// to make the login fail. The text is distinctive enough to be searched for in output.
constexpr const char* kPassword = "Zq7-secret-Pw";
// Base64 of "admin:Zq7-secret-Pw", which must not show either.
constexpr const char* kEncodedLogin = "YWRtaW46WnE3LXNlY3JldC1Qdw==";

// Gives each test its own folder with a settings file, and on request a simulated device.
// StartDevice must run before Device(), because it fills in m_port; tests that need no device call
// Cli() directly.
class WebCliTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so nothing is written without
        // a valid folder.
        ASSERT_TRUE(m_folder.Valid());
        m_dir = m_folder.String();
        // Cli() sets XDG_CONFIG_HOME to the config folder, so the settings have to lie in
        // trelvik/trelvik.conf below it.
        std::filesystem::create_directories(m_dir + "/config/trelvik");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a command can read it. P2pFieldRulesReachTheDevice relies on this default server.
        std::ofstream(m_dir + "/config/trelvik/trelvik.conf")
            << "[Trelvik]\nDefaultP2pServer = p2p.fallback.test\nDeviceCodePage = UTF-8\n";
    }

    void TearDown() override
    {
        // m_device is empty in tests that started no device and after a test has reset it.
        if (m_device)
            m_device->Stop(Patience());
    }

    // Starts one simulated device; the password reaches it through the environment.
    void StartDevice(std::vector<std::string> args = {})
    {
        std::vector<std::string> argv{TRELVIK_DEVICE_PATH, "--base-ip", kDeviceIp};
        argv.insert(argv.end(), args.begin(), args.end());
        m_device = std::make_unique<ChildProcess>(
            argv, ChildOptions{.env = {std::string("TRELVIK_SIM_PASSWORD=") + kPassword}, .withoutUserSettings = true});
        // A failed assertion here returns from StartDevice alone, and the test goes on. A caller
        // that must stop too wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(m_device->Started());
        ASSERT_TRUE(m_device->WaitForLine("ready", Patience())) << "trelvik-device did not get ready:\n" << m_device->Output();
        // The port is taken from what the device printed, and only after "ready". It is kept as
        // text because it goes straight into command lines.
        std::optional<int> port = DeviceHttpPort(*m_device);
        ASSERT_TRUE(port) << m_device->Output();
        m_port = std::to_string(*port);
    }

    // Runs the CLI with `args`, the command name first, and waits for its end. The settings folder
    // and the login are added to `env` for every call, so a test passes just what it changes.
    CommandResult Cli(std::vector<std::string> args, std::vector<std::string> env = {},
                      const std::string& password = kPassword)
    {
        std::vector<std::string> argv{TRELVIK_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("XDG_CONFIG_HOME=" + m_dir + "/config");
        env.push_back("TRELVIK_DEVICE_USER=admin");
        env.push_back("TRELVIK_DEVICE_PASSWORD=" + password);
        return RunCommand(argv, {.env = env, .withoutUserSettings = true}, Patience());
    }

    // A device command with the device's address and port.
    CommandResult Device(const std::string& command, std::vector<std::string> more = {},
                         std::vector<std::string> env = {}, const std::string& password = kPassword)
    {
        // `more` follows the address and port, so options land behind the positional argument.
        std::vector<std::string> args{command, kDeviceIp, "--port", m_port};
        args.insert(args.end(), more.begin(), more.end());
        return Cli(args, env, password);
    }

    TempFolder m_folder{"trelvik-web"};
    std::string m_dir;
    std::unique_ptr<ChildProcess> m_device;
    std::string m_port;
};

// `output` is expanded three times, so pass a named result and not a call that runs a command. The
// macro ends without a semicolon, and on failure it shows both outputs of the command.
#define EXPECT_EXIT_CODE(output, code) \
    EXPECT_EQ((output).exitCode, code) << "stdout:\n" << (output).out << "stderr:\n" << (output).err

// The version text contains blanks and must come out as one line, with nothing added but the line
// end.
TEST_F(WebCliTest, FirmwareVersion)
{
    StartDevice({"--firmware", "V9.8.7 test build"});
    CommandResult version = Device("firmware-version");
    EXPECT_EXIT_CODE(version, 0);
    EXPECT_EQ(version.out, "V9.8.7 test build\n");
}

// p2p-get prints the ID, the password and the server, one to a line in that order. The other P2P
// tests compare against the same layout.
TEST_F(WebCliTest, P2pSettingsWrittenAreReadBack)
{
    StartDevice();
    CommandResult set = Device("p2p-set", {"--id", "dev12345", "--password", "p2p pass", "--server", "p2p.example.net"});
    EXPECT_EXIT_CODE(set, 0);
    EXPECT_EQ(set.out, "P2P 设置成功\n");
    CommandResult get = Device("p2p-get");
    EXPECT_EXIT_CODE(get, 0);
    EXPECT_EQ(get.out, "dev12345\np2p pass\np2p.example.net\n");
}

// Short values are replaced, not refused, so the exit code stays 0.
TEST_F(WebCliTest, P2pFieldRulesReachTheDevice)
{
    StartDevice();
    // The empty ID and the two-character password are each read back as two blanks, and the server
    // "x" gives way to the default from the settings file.
    CommandResult set = Device("p2p-set", {"--id", "", "--password", "ab", "--server", "x"});
    EXPECT_EXIT_CODE(set, 0);
    CommandResult get = Device("p2p-get");
    EXPECT_EQ(get.out, "  \n  \np2p.fallback.test\n") << "blanks for short fields, the default server";

    // Three characters are enough for the ID and the password: "abc" and "def" come back as given.
    set = Device("p2p-set", {"--id", "abc", "--password", "def", "--server", "srv.example\r\n"});
    EXPECT_EXIT_CODE(set, 0);
    get = Device("p2p-get");
    EXPECT_EQ(get.out, "abc\ndef\nsrv.example\n") << "the server's line end is not stored";
}

// The address that trelvik-device printed for its device `n` (1 for the first).
std::string DeviceAddress(const ChildProcess& device, int n)
{
    // The prefix includes " ip=", so device 1 does not match the line of device 10.
    const std::string prefix = "device " + std::to_string(n) + " ip=";
    for (const std::string& line : device.Lines())
        if (line.starts_with(prefix))
            return line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
    return {};
}

// Each device has sample settings, its ID made from its own MAC; a fleet's values
// can be chosen, and a value the reply could not carry is refused.
TEST_F(WebCliTest, DevicesHaveSampleP2pSettingsOfTheirOwn)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string first, second; // p2p-get of devices 1 and 2
    };
    // Device numbers are added to the MAC: in "chosen" the first device has 00:1A:2B:0C:0D:FF, and
    // the second carries over to 00:1A:2B:0C:0E:00. {mac} stands for the MAC in capitals without
    // colons and is filled in at both places. An ID without it is the same for both devices.
    const Case cases[] = {
        {"samples", {}, "TRV001A2B000001\ntrv-2026\np2p.trelvik.test\n", "TRV001A2B000002\ntrv-2026\np2p.trelvik.test\n"},
        {"chosen",
         {"--mac-base", "00:1a:2b:0c:0d:ff", "--p2p-id", "X{mac}-{mac}", "--p2p-password", "pw pw", "--p2p-server",
          "srv.example"},
         "X001A2B0C0DFF-001A2B0C0DFF\npw pw\nsrv.example\n", "X001A2B0C0E00-001A2B0C0E00\npw pw\nsrv.example\n"},
        {"fixed ID", {"--p2p-id", "same"}, "same\ntrv-2026\np2p.trelvik.test\n", "same\ntrv-2026\np2p.trelvik.test\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--count", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Without the wrapper, a device that failed to start would leave the loop running commands
        // against an old port.
        ASSERT_NO_FATAL_FAILURE(StartDevice(args)) << c.name;
        EXPECT_EQ(Device("p2p-get").out, c.first) << c.name;
        // The second device has its own address and port, so it is reached through Cli(); Device()
        // is tied to the first.
        std::optional<int> secondPort = DeviceHttpPort(*m_device, 2);
        ASSERT_TRUE(secondPort) << m_device->Output();
        EXPECT_EQ(Cli({"p2p-get", DeviceAddress(*m_device, 2), "--port", std::to_string(*secondPort)}).out, c.second)
            << c.name;
        // The device is stopped before the next round starts another one on the same base address.
        m_device->Stop(Patience());
        m_device.reset();
    }
    // The colon separates the fields of the reply. The device program is run here like an ordinary
    // command, because it should end by itself with exit code 2 and name the option at fault.
    for (const char* option : {"--p2p-id", "--p2p-password", "--p2p-server"}) {
        CommandResult refused = RunCommand({TRELVIK_DEVICE_PATH, "--base-ip", kDeviceIp, option, "a:b"}, {}, Patience());
        EXPECT_EQ(refused.exitCode, 2) << option;
        EXPECT_NE(refused.err.find(option), std::string::npos) << refused.err;
    }
}

// Checks the escaping of the query in both directions: what p2p-get prints must be usable as input
// for p2p-set without any change.
TEST_F(WebCliTest, P2pTextsWithQuerySyntaxGoFromOneDeviceToTheNextUnchanged)
{
    // The simulated devices decode their query as a CGI does: "+" is a blank,
    // "&" and ";" split parameters, "#" starts the fragment.
    StartDevice({"--count", "2"});
    // Each character has a meaning in a URL. If "%41" were sent as it stands, the device would
    // decode it to "A" and the ID would come back as "aA" with its rest cut off at "&".
    const std::string id = "a%41&b=c#d?e+f";
    const std::string password = "p;w x+y";
    const std::string server = "srv.example/p2p?x=1";
    CommandResult set = Device("p2p-set", {"--id", id, "--password", password, "--server", server});
    EXPECT_EXIT_CODE(set, 0);
    CommandResult first = Device("p2p-get");
    EXPECT_EXIT_CODE(first, 0);
    // Fatal, because the values for the second device are taken from this output.
    ASSERT_EQ(first.out, id + "\n" + password + "\n" + server + "\n");

    // What was read from the first device is written to the second and read back.
    std::string second = DeviceAddress(*m_device, 2);
    std::optional<int> secondPort = DeviceHttpPort(*m_device, 2);
    ASSERT_FALSE(second.empty()) << m_device->Output();
    ASSERT_TRUE(secondPort) << m_device->Output();
    // getline drops the line ends, so the three values are passed on as they were before printing.
    std::istringstream lines(first.out);
    std::string readId, readPassword, readServer;
    std::getline(lines, readId);
    std::getline(lines, readPassword);
    std::getline(lines, readServer);
    std::string port = std::to_string(*secondPort);
    set = Cli({"p2p-set", second, "--port", port, "--id", readId, "--password", readPassword, "--server",
               readServer});
    EXPECT_EXIT_CODE(set, 0);
    CommandResult copy = Cli({"p2p-get", second, "--port", port});
    EXPECT_EXIT_CODE(copy, 0);
    // Comparing the whole output shows that the second trip lost nothing either.
    EXPECT_EQ(copy.out, first.out);
}

// A colon in a field would shift the fields behind it, so the client refuses the value itself with
// exit code 2. The message goes to standard output.
TEST_F(WebCliTest, FieldWithTheSeparatorIsRefusedAndNothingIsSent)
{
    StartDevice();
    // The settings are read first, so that the comparison at the end has a known state to compare
    // with.
    CommandResult before = Device("p2p-get");
    ASSERT_EQ(before.out, "TRV001A2B000001\ntrv-2026\np2p.trelvik.test\n") << "the sample settings";
    CommandResult set = Device("p2p-set", {"--id", "a:b", "--password", "def", "--server", "srv"});
    EXPECT_EXIT_CODE(set, 2);
    EXPECT_EQ(set.out, "P2P 设置失败：设备ID 不能含有 \":\"\n");
    CommandResult get = Device("p2p-get");
    EXPECT_EQ(get.out, before.out) << "the device still has its own P2P settings";
}

// Which language a message comes in: the setting, else TRELVIK_LANGUAGE, else
// the locale; C and anything not English keep the Chinese texts.
TEST_F(WebCliTest, MessagesComeInTheChosenLanguage)
{
    // The refused command contacts no device, but Device() needs the port that StartDevice fills
    // in.
    StartDevice();
    const std::string chinese = "P2P 设置失败：设备ID 不能含有 \":\"\n";
    const std::string english = "P2P settings failed: Device ID must not contain \":\"\n";
    // `expected` is a reference to one of the two strings above, which outlive the table.
    struct Case {
        std::string setting; // the settings file's Language line, if any
        std::vector<std::string> env;
        const std::string& expected;
    };
    // Among the locale variables LC_ALL comes before LC_MESSAGES, and that before LANG: LC_ALL=C
    // with LANG=en_US.UTF-8 gives Chinese. TRELVIK_LANGUAGE=fr names no language the program has,
    // so the locale decides and LC_ALL=en_US.UTF-8 gives English. The last two rows set the file
    // against the variable, and the file wins.
    const Case cases[] = {
        {"", {"TRELVIK_LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG="}, chinese},
        {"", {"TRELVIK_LANGUAGE=en", "LC_ALL=C"}, english},
        {"", {"TRELVIK_LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=en_GB.UTF-8"}, english},
        {"", {"TRELVIK_LANGUAGE=", "LC_ALL=C", "LANG=en_US.UTF-8"}, chinese},
        {"", {"TRELVIK_LANGUAGE=", "LC_ALL=", "LC_MESSAGES=POSIX", "LANG=en_US.UTF-8"}, chinese},
        {"", {"TRELVIK_LANGUAGE=fr", "LC_ALL=en_US.UTF-8"}, english},
        {"Language=zh", {"TRELVIK_LANGUAGE=en"}, chinese},
        {"Language=en", {"TRELVIK_LANGUAGE=zh", "LC_ALL=C"}, english},
    };
    std::string conf = m_dir + "/config/trelvik/trelvik.conf";
    for (const Case& c : cases) {
        // Each round replaces the file, so a Language line from the row before does not linger.
        std::ofstream(conf, std::ios::trunc) << "[Trelvik]\nDeviceCodePage = UTF-8\n" << c.setting << "\n";
        // The expected texts are shared by several rows, so a failure needs the row's setting and
        // environment to be traceable.
        SCOPED_TRACE(c.setting + " " + testing::PrintToString(c.env));
        CommandResult set = Device("p2p-set", {"--id", "a:b", "--password", "def", "--server", "srv"}, c.env);
        EXPECT_EXIT_CODE(set, 2);
        EXPECT_EQ(set.out, c.expected);
    }
}

// A rejected login ends with 1, unlike the 2 for refused input. The version command leaves
// standard output empty and reports the HTTP status 401 on standard error.
TEST_F(WebCliTest, WrongLoginFails)
{
    StartDevice();
    CommandResult version = Device("firmware-version", {}, {}, "wrong");
    EXPECT_EXIT_CODE(version, 1);
    EXPECT_EQ(version.out, "");
    EXPECT_NE(version.err.find("401"), std::string::npos) << version.err;
    CommandResult set = Device("p2p-set", {"--id", "abc", "--password", "def", "--server", "srv"}, {}, "wrong");
    EXPECT_EXIT_CODE(set, 1);
    // The failure line gives no reason here, in contrast to the refusal of a field with a colon.
    EXPECT_EQ(set.out, "P2P 设置失败\n");
}

// All three commands run with the right login and with tracing on, so the login really is in use
// while the trace is written.
TEST_F(WebCliTest, LoginStaysOutOfTracesAndOutput)
{
    StartDevice();
    std::vector<CommandResult> runs{
        Device("firmware-version", {}, {"TRELVIK_DEBUG=1"}),
        Device("p2p-get", {}, {"TRELVIK_DEBUG=1"}),
        Device("p2p-set", {"--id", "abc", "--password", "def", "--server", "srv"}, {"TRELVIK_DEBUG=1"}),
    };
    for (const CommandResult& run : runs) {
        EXPECT_EXIT_CODE(run, 0);
        // Without this check the test would also pass with tracing off, when there is no trace
        // that could hold the login.
        EXPECT_NE(run.err.find("SendHttpRequest 4444444444"), std::string::npos) << "tracing was on";
        // The plain password and the Base64 form, which HTTP Basic authentication sends, are
        // looked for in both outputs.
        for (const std::string& text : {run.out, run.err}) {
            EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
            EXPECT_EQ(text.find(kEncodedLogin), std::string::npos) << text;
        }
    }
}

// One behaviour of the device and the outcome that both firmware-version and p2p-set must show for
// it. `outLine` includes its line end.
struct FaultRow {
    const char* name;
    std::vector<std::string> deviceArgs;
    int exitCode;
    const char* outLine; // what firmware-version prints first
    const char* errPart; // what its standard error holds
};

// GoogleTest finds this overload through the namespace of FaultRow and uses it to show the
// parameter. Without it, the raw bytes of the struct would be printed.
void PrintTo(const FaultRow& row, std::ostream* os)
{
    *os << row.name;
}

// Combines the fixture with the parameter, so the test body can use Device() as well as
// GetParam().
class WebCliFaultTest : public WebCliTest, public testing::WithParamInterface<FaultRow> {};

TEST_P(WebCliFaultTest, CommandsEndWithTheSpecifiedOutcome)
{
    // A copy, because RESERVED_PORT is replaced in its arguments below.
    FaultRow row = GetParam();
    // A bound socket that never listens keeps its port refusing connections.
    int reserved = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so bind picks a free one and getsockname then reports which.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, kDeviceIp, &sa.sin_addr);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(reserved, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::getsockname(reserved, reinterpret_cast<sockaddr*>(&sa), &len);
    // sin_port is in network byte order, hence ntohs. The socket stays open until the end of the
    // test, so no other program can take the port and answer on it.
    for (std::string& arg : row.deviceArgs)
        if (arg == "RESERVED_PORT")
            arg = std::to_string(ntohs(sa.sin_port));
    StartDevice(row.deviceArgs);

    // The short idle timeout limits the wait on a connection that has gone quiet but stays open,
    // so that those cases end soon.
    const std::vector<std::string> quick{"--idle-timeout", "0.3", "--connect-timeout", "5"};
    CommandResult version = Device("firmware-version", quick);
    EXPECT_EXIT_CODE(version, row.exitCode);
    // Takes the first line with its line end. For output without a newline, find gives npos,
    // adding 1 wraps to 0 and the result is empty, which is what the failing rows expect.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1), row.outLine);
    EXPECT_NE(version.err.find(row.errPart), std::string::npos) << version.err;

    std::vector<std::string> setArgs{"--id", "abc", "--password", "def", "--server", "srv.example"};
    setArgs.insert(setArgs.end(), quick.begin(), quick.end());
    CommandResult set = Device("p2p-set", setArgs);
    EXPECT_EXIT_CODE(set, row.exitCode);
    // p2p-set reports success or failure on standard output.
    EXPECT_NE(set.out.find(row.exitCode == 0 ? "P2P 设置成功" : "P2P 设置失败"), std::string::npos) << set.out;
    // The technical reason belongs on standard error, so the "[Web]" text must not turn up among
    // the results.
    EXPECT_EQ(set.out.find("[Web]"), std::string::npos) << set.out;
    EXPECT_NE(set.err.find(row.errPart), std::string::npos) << set.err;
    ::close(reserved);
}

// The first three rows differ in how the reply arrives and must give the same result. Error 111 is
// ECONNREFUSED on Linux. The function at the end turns each row's name into part of the test name,
// so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, WebCliFaultTest,
    testing::Values(FaultRow{"one_piece", {}, 0, "V2.4.1 build 20261103\n", ""},
                    FaultRow{"headers_and_body_apart", {"--http-split"}, 0, "V2.4.1 build 20261103\n", ""},
                    FaultRow{"never_closed", {"--http-hold-open"}, 0, "V2.4.1 build 20261103\n", ""},
                    FaultRow{"closed_without_answer", {"--http-close-silently"}, 1, "", "the device sent no reply"},
                    // Standard output stays empty: a script capturing it gets no failure line as a result.
                    FaultRow{"refused", {"--refuse-connections", "--http-port", "RESERVED_PORT"}, 1, "",
                             "[Web] fail to connect, error = 111\n"}),
    [](const testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

// The refusal has to come from the address alone. A listener and a fake browser opener are set up
// to notice any command that goes further.
TEST_F(WebCliTest, AddressesNoDeviceCanHoldAreRefusedBeforeAnyConnection)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    // On Linux 0.0.0.0 reaches this host: a listener on loopback takes the connection.
    {
        // The address is left at zero, which is 0.0.0.0. If this probe does not arrive at the
        // listener, a count of zero later would prove nothing, and the test is skipped.
        int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(std::stoi(listener.Port())));
        // The probe's connection is taken up by this call: the later checks expect Accepted() to
        // count just what has come since the call before.
        if (::connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listener.Accepted() != 1) {
            ::close(probe);
            GTEST_SKIP() << "0.0.0.0 does not reach this host here";
        }
        ::close(probe);
    }
    // The package exists, so upgrade cannot fail over a missing file before it looks at the
    // address.
    std::string package = m_dir + "/fw.package";
    std::ofstream(package) << "package bytes";
    // This script leaves a marker file when it is run. It needs the execute bit, and its folder
    // comes first in PATH, so it is found ahead of a real xdg-open.
    std::string opener = m_dir + "/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\ntouch '" << m_dir << "/opened'\n";
    ::chmod(opener.c_str(), 0755);
    std::vector<std::string> path{"PATH=" + m_dir + ":/usr/bin:/bin"};

    const std::string port = listener.Port();
    for (const char* host : {"0.0.0.0", "0.1.2.3", "224.0.0.1", "239.255.255.250", "240.0.0.1", "255.255.255.255"}) {
        // Each command gets the port in the form it takes: upgrade within the address, ping not at
        // all, the others with --port.
        const std::vector<std::vector<std::string>> commands{
            {"firmware-version", host, "--port", port},
            {"p2p-get", host, "--port", port},
            {"p2p-set", host, "--port", port, "--id", "abc", "--password", "def", "--server", "srv"},
            {"open", host, "--port", port},
            {"upgrade", std::string(host) + ":" + port, package},
            {"ping", host, "--timeout", "200"},
        };
        for (const std::vector<std::string>& command : commands) {
            CommandResult refused = Cli(command, path);
            SCOPED_TRACE(command[0] + " " + host);
            EXPECT_EXIT_CODE(refused, 2);
            // The wording depends on the start of the address. The 255 and 240 cases have their
            // own texts, and what is left over, 224 and 239, is multicast.
            EXPECT_EQ(refused.err, "trelvik-cli: " + std::string(host) + " cannot be a device's address (" +
                                       (std::string(host).starts_with("0.")     ? "it reaches this host"
                                        : std::string(host).starts_with("255.") ? "the broadcast address"
                                        : std::string(host).starts_with("240.") ? "a reserved address"
                                                                                : "a multicast address") +
                                       "); nothing sent\n");
            EXPECT_EQ(refused.out, "");
        }
    }
    for (const char* v6 : {"[::]", "[::ffff:0.0.0.0]"}) {
        CommandResult refused = Cli({"upgrade", std::string(v6) + ":" + port, package});
        EXPECT_EXIT_CODE(refused, 2);
    }
    // Checked once after all commands, so it covers the IPv6 forms too.
    EXPECT_EQ(listener.Accepted(), 0) << "a refused command connected";
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/opened")) << "a refused address reached the browser";

    // The user may name this host on purpose.
    CommandResult typed = Cli({"firmware-version", "127.0.0.1", "--port", port, "--connect-timeout", "5",
                               "--idle-timeout", "0.2"});
    // The exit code is 1, not 2: the address was accepted and the connection made, as the count
    // below shows, but no usable reply came.
    EXPECT_EXIT_CODE(typed, 1);
    EXPECT_EQ(listener.Accepted(), 1);
}

// Each web command names its device as upgrade does, HOST[:PORT], or with --port;
// a name, two different ports or a port out of range stop it before any connection.
TEST_F(WebCliTest, DeviceIsNamedAsHostAndPortOrRefusedBeforeAnyConnection)
{
    // The version is set so that a right answer proves the command reached this very device.
    StartDevice({"--firmware", "V1.2.3"});
    const std::string device = std::string(kDeviceIp) + ":" + m_port;
    // Giving the port twice is accepted as long as both values agree.
    for (const std::vector<std::string>& way :
         {std::vector<std::string>{device}, {device, "--port", m_port}, {kDeviceIp, "--port", m_port}}) {
        std::vector<std::string> args{"firmware-version"};
        args.insert(args.end(), way.begin(), way.end());
        CommandResult version = Cli(args);
        EXPECT_EXIT_CODE(version, 0);
        EXPECT_EQ(version.out, "V1.2.3\n");
    }
    CommandResult get = Cli({"p2p-get", device});
    EXPECT_EXIT_CODE(get, 0);
    EXPECT_EQ(get.out, "TRV001A2B000001\ntrv-2026\np2p.trelvik.test\n");
    CommandResult set = Cli({"p2p-set", device, "--id", "abc", "--password", "def", "--server", "srv.example"});
    EXPECT_EXIT_CODE(set, 0);
    EXPECT_EQ(Cli({"p2p-get", device}).out, "abc\ndef\nsrv.example\n");

    // Most of the bad targets below point at loopback, where this listener would notice a
    // connection.
    LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    std::string opener = m_dir + "/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\ntouch '" << m_dir << "/opened'\n";
    ::chmod(opener.c_str(), 0755);
    const std::string port = listener.Port();
    // A neighbouring port that is still valid. For 65535 the next would be 65536, which would be
    // refused as out of range and not for differing from --port, so 1 is used.
    const std::string other = std::to_string(listener.PortNumber() == 65535 ? 1 : listener.PortNumber() + 1);
    struct Case {
        std::vector<std::string> target;
        const char* chinese;
        const char* english;
    };
    const Case cases[] = {
        {{"nosuchhost.invalid"}, "不是点分十进制的 IPv4 地址", "not a dotted IPv4 address"},
        {{"localhost:" + port}, "不是点分十进制的 IPv4 地址", "not a dotted IPv4 address"},
        {{"127.1", "--port", port}, "不是点分十进制的 IPv4 地址", "not a dotted IPv4 address"},
        {{"[::1]:" + port}, "不是点分十进制的 IPv4 地址", "not a dotted IPv4 address"},
        {{"127.0.0.1:" + port, "--port", other}, "地址中的端口与 --port 不同", "the port differs from --port"},
        {{"127.0.0.1:65536"}, "端口不是 0 到 65535 之间的整数", "the port is not a whole number from 0 to 65535"},
        {{"127.0.0.1:"}, "端口不是 0 到 65535 之间的整数", "the port is not a whole number from 0 to 65535"},
    };
    for (const char* command : {"firmware-version", "p2p-get", "p2p-set", "open"}) {
        for (const Case& c : cases) {
            for (bool english : {false, true}) {
                std::vector<std::string> args{command};
                args.insert(args.end(), c.target.begin(), c.target.end());
                // p2p-set gets its required options, so that the target is the one thing left to
                // complain about.
                if (std::string(command) == "p2p-set")
                    args.insert(args.end(), {"--id", "abc", "--password", "def", "--server", "srv"});
                std::vector<std::string> env{"PATH=" + m_dir + ":/usr/bin:/bin"};
                if (english)
                    env.push_back("TRELVIK_LANGUAGE=en");
                CommandResult refused = Cli(args, env);
                SCOPED_TRACE(std::string(command) + " " + c.target[0] + (english ? " (English)" : ""));
                EXPECT_EXIT_CODE(refused, 2);
                // The message repeats the target as typed, port included, but not the value of
                // --port.
                EXPECT_EQ(refused.err, "trelvik-cli: " + c.target[0] + ": " + (english ? c.english : c.chinese) + "\n");
                EXPECT_EQ(refused.out, "");
            }
        }
    }
    // One check for all commands, targets and languages together.
    EXPECT_EQ(listener.Accepted(), 0) << "a refused command connected";
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/opened")) << "a refused device reached the browser";
}

// The script writes each of its arguments on a line of its own and appends, so a second argument
// or a second launch would show in the file.
TEST_F(WebCliTest, OpenHandsOnlyACheckedAddressToTheOpener)
{
    std::string opener = m_dir + "/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << m_dir << "/opened'\n";
    ::chmod(opener.c_str(), 0755);
    std::vector<std::string> path{"PATH=" + m_dir + ":/usr/bin:/bin"};

    // No device is started in this test: open succeeds without one and prints the URL that it
    // hands over.
    CommandResult open = Cli({"open", kDeviceIp, "--port", "8080"}, path);
    EXPECT_EXIT_CODE(open, 0);
    EXPECT_EQ(open.out, std::string("http://") + kDeviceIp + ":8080\n");

    // A host name, a path behind the address, and the ports just outside 1 to 65535 must all be
    // stopped before the opener runs.
    for (std::vector<std::string> bad : {std::vector<std::string>{"open", "evil.example"},
                                         {"open", "127.0.44.1/x"},
                                         {"open", kDeviceIp, "--port", "0"},
                                         {"open", kDeviceIp, "--port", "65536"}}) {
        CommandResult refused = Cli(bad, path);
        EXPECT_EXIT_CODE(refused, 2);
    }
    std::ifstream in(m_dir + "/opened");
    std::stringstream opened;
    opened << in.rdbuf();
    // Exactly one line means one launch with one argument, and none from the refused commands.
    EXPECT_EQ(opened.str(), std::string("http://") + kDeviceIp + ":8080\n");
}

// A settings file that is there but cannot be read is no reason to guess the
// login: the commands that read the settings stop with the reason, the others run.
TEST_F(WebCliTest, UnreadableSettingsStopTheCommandsThatReadThem)
{
    StartDevice();
    std::string conf = m_dir + "/config/trelvik/trelvik.conf";
    // A FIFO takes the place of the file: the name exists, but there are no settings to read.
    // Unlike missing read permission, this also holds for root. A plain blocking open would hang
    // here for want of a writer.
    std::filesystem::remove(conf);
    ASSERT_EQ(::mkfifo(conf.c_str(), 0600), 0);
    CommandResult version = Device("firmware-version");
    EXPECT_EXIT_CODE(version, 1);
    EXPECT_EQ(version.out, "");
    // The message has to name the file, so the user knows what to repair.
    EXPECT_NE(version.err.find(conf), std::string::npos) << version.err;

    std::string opener = m_dir + "/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nexit 0\n";
    ::chmod(opener.c_str(), 0755);
    // open needs no login and does not read the settings, so the same broken file does not stop
    // it.
    CommandResult open = Cli({"open", kDeviceIp}, {"PATH=" + m_dir + ":/usr/bin:/bin"});
    EXPECT_EXIT_CODE(open, 0);
}

// The opener and whatever it starts never see the device login; the rest of the
// environment reaches them.
TEST_F(WebCliTest, OpenGivesTheOpenerNoLogin)
{
    // The script writes the environment it was given to a file, which the checks below search.
    std::string opener = m_dir + "/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nenv > '" << m_dir << "/environment'\n";
    ::chmod(opener.c_str(), 0755);
    // Cli() puts the device user and password into the environment of trelvik-cli, so their
    // absence from the file shows that they were removed on the way.
    CommandResult open =
        Cli({"open", kDeviceIp}, {"PATH=" + m_dir + ":/usr/bin:/bin", "TRELVIK_UNRELATED=kept"});
    EXPECT_EXIT_CODE(open, 0);
    std::ifstream in(m_dir + "/environment");
    std::stringstream recorded;
    recorded << in.rdbuf();
    std::string environment = recorded.str();
    // This also proves that the environment was recorded; with an empty file the three checks
    // below would pass for nothing.
    EXPECT_NE(environment.find("TRELVIK_UNRELATED=kept\n"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("TRELVIK_DEVICE_PASSWORD"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("TRELVIK_DEVICE_USER"), std::string::npos) << environment;
    // Looks for the value as well, in case it is passed on under another name.
    EXPECT_EQ(environment.find(kPassword), std::string::npos) << environment;
}

// The P2P password being written shows as *** in the trace, request line included,
// whichever way it was given.
TEST_F(WebCliTest, P2pPasswordStaysOutOfTheTrace)
{
    StartDevice();
    // Differs from the login password, so a hit in the trace can be told apart.
    const std::string p2pPassword = "Kx9-p2p-Secret";
    std::string file = m_dir + "/p2p-password";
    // The first line of the file is the password; the second is there to show that reading stops
    // after it.
    std::ofstream(file) << p2pPassword << "\nsecond line ignored\n";
    std::vector<std::vector<std::string>> ways{{"--password", p2pPassword}, {"--password-file", file}};
    for (const std::vector<std::string>& way : ways) {
        std::vector<std::string> args{"--id", "dev1", "--server", "srv.example"};
        args.insert(args.end(), way.begin(), way.end());
        CommandResult set = Device("p2p-set", args, {"TRELVIK_DEBUG=1"});
        EXPECT_EXIT_CODE(set, 0);
        // The masked field keeps its place between the ID and the server. Finding this text also
        // shows that tracing was on.
        EXPECT_NE(set.err.find("pptup2pid=dev1:***:srv.example"), std::string::npos) << set.err;
        EXPECT_EQ(set.err.find(p2pPassword), std::string::npos) << set.err;
        EXPECT_EQ(set.out.find(p2pPassword), std::string::npos) << set.out;
        CommandResult get = Device("p2p-get");
        // The device must hold the real password: the mask belongs to the trace and not to the
        // request.
        EXPECT_EQ(get.out, "dev1\n" + p2pPassword + "\nsrv.example\n") << way[0];
    }
}

TEST_F(WebCliTest, P2pPasswordFromStandardInput)
{
    StartDevice();
    // Calls RunCommand directly because Cli() has no way to pass input, and so repeats the
    // settings folder and the login. The file name "-" means standard input. The first line ends
    // in CR LF, and neither character may become part of the password.
    CommandResult set = RunCommand({TRELVIK_CLI_PATH, "p2p-set", kDeviceIp, "--port", m_port, "--id", "dev2",
                                    "--server", "srv.example", "--password-file", "-"},
                                   {.env = {"XDG_CONFIG_HOME=" + m_dir + "/config", "TRELVIK_DEVICE_USER=admin",
                                            std::string("TRELVIK_DEVICE_PASSWORD=") + kPassword},
                                    .withoutUserSettings = true,
                                    .input = "from-stdin\r\nnot this\n"},
                                   Patience());
    EXPECT_EXIT_CODE(set, 0);
    CommandResult get = Device("p2p-get");
    EXPECT_EQ(get.out, "dev2\nfrom-stdin\nsrv.example\n");

    // The file named here does not exist, but the clash of the two options is what gets reported.
    CommandResult both = Device("p2p-set", {"--id", "a1b", "--server", "srv", "--password", "x1y",
                                            "--password-file", m_dir + "/none"});
    // A usage error: both options named, in the user's language.
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("--password --password-file"), std::string::npos) << both.err;
    // With neither option given, the message must point to --password-file.
    CommandResult neither = Device("p2p-set", {"--id", "a1b", "--server", "srv"});
    EXPECT_NE(neither.exitCode, 0);
    EXPECT_NE(neither.err.find("--password-file"), std::string::npos) << neither.err;
    // An unreadable source is an error that names the path; it is not taken as an empty password.
    CommandResult missing = Device("p2p-set", {"--id", "a1b", "--server", "srv", "--password-file", m_dir + "/none"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find(m_dir + "/none"), std::string::npos) << missing.err;
    // The help text has to warn that other users can see a password given on the command line.
    CommandResult help = Cli({"p2p-set", "--help"});
    EXPECT_NE(help.out.find("Visible to other users"), std::string::npos) << help.out;
}

// The password line is bounded wherever it comes from, and a line past the bound
// (or a source that is no file) ends the command before anything is sent.
TEST_F(WebCliTest, PasswordFileIsReadUpToItsBoundAndNothingIsSentPastIt)
{
    StartDevice();
    // The bound is 1024 bytes without the line end: 1025 characters are too many, while 1024
    // followed by CR LF still fit.
    const std::string longer = m_dir + "/longer";
    std::ofstream(longer) << std::string(1025, 'p') << "\n";
    const std::string longest = m_dir + "/longest";
    std::ofstream(longest) << std::string(1024, 'p') << "\r\n";
    const std::vector<std::string> cli{TRELVIK_CLI_PATH, "p2p-set", kDeviceIp, "--port", m_port,
                                       "--id", "dev3", "--server", "srv.example", "--password-file"};
    // Puts `before` in front of the CLI's command line and the file name behind it, where it
    // becomes the value of --password-file.
    auto with = [&cli](std::vector<std::string> before, const std::string& file) {
        before.insert(before.end(), cli.begin(), cli.end());
        before.push_back(file);
        return before;
    };
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string input;
        const char* err;
    };
    // The second row has no line end at all, so the length alone must stop the reading. In the
    // third, the shell gets the CLI's path as $0 and its arguments as $@, and exec makes the exit
    // code the CLI's own. /dev/zero yields no newline and no end, so a reader without a bound
    // would not return. Named as a file, it is refused for its type instead.
    const Case cases[] = {
        {"a file a byte too long", with({}, longer), "", "password file too long"},
        {"standard input too long", with({}, "-"), std::string(2000, 'p'), "password file too long"},
        {"standard input that never ends", with({"/bin/sh", "-c", "exec \"$0\" \"$@\" < /dev/zero"}, "-"), "",
         "password file too long"},
        {"a device", with({}, "/dev/zero"), "", "not a regular file or FIFO"},
    };
    for (const Case& c : cases) {
        CommandResult set = RunCommand(c.argv,
                                       {.env = {"XDG_CONFIG_HOME=" + m_dir + "/config", "TRELVIK_DEVICE_USER=admin",
                                                std::string("TRELVIK_DEVICE_PASSWORD=") + kPassword},
                                        .withoutUserSettings = true,
                                        .input = c.input},
                                       Patience());
        // The exit code is 2, as for other refused input, and the reason goes to standard error.
        EXPECT_EXIT_CODE(set, 2);
        EXPECT_NE(set.err.find(c.err), std::string::npos) << c.name << ": " << set.err;
        EXPECT_EQ(set.out, "") << c.name;
    }
    // The longest line is read and meets the P2P rules, which refuse it in turn.
    CommandResult longestSet = Device("p2p-set", {"--id", "dev3", "--server", "srv.example", "--password-file", longest});
    EXPECT_EXIT_CODE(longestSet, 2);
    // No "too long" here means the file passed the reading bound; the refusal comes from the field
    // rules and is printed on standard output.
    EXPECT_EQ(longestSet.err.find("too long"), std::string::npos) << longestSet.err;
    EXPECT_NE(longestSet.out.find("31"), std::string::npos) << longestSet.out;
    CommandResult get = Device("p2p-get");
    // Read back after all the refused runs, so the sample settings show that none of them changed
    // the device.
    EXPECT_EQ(get.out, "TRV001A2B000001\ntrv-2026\np2p.trelvik.test\n") << "nothing reached the device";
}

} // namespace
} // namespace trelvik::test

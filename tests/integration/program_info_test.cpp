// --version and --help of the three programs, run as a user or help2man runs them.
#include "tests/support/child_process.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace trelvik::test {
namespace {

using namespace std::chrono_literals;

struct Program {
    const char* name;
    const char* path;
};

void PrintTo(const Program& program, std::ostream* os)
{
    *os << program.name;
}

const Program kPrograms[] = {
    {"trelvik-cli", TRELVIK_CLI_PATH},
    {"trelvik-device", TRELVIK_DEVICE_PATH},
#ifdef TRELVIK_GUI_PATH
    {"trelvik", TRELVIK_GUI_PATH},
#endif
};

// No display of any kind: a program that tried to open a window would fail.
const std::vector<std::string> kNoDisplay{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};

CommandResult RunWithoutDisplay(const Program& program, const std::string& option)
{
    return RunCommand({program.path, option}, {.env = kNoDisplay, .withoutUserSettings = true}, Patience());
}

class ProgramInfoTest : public testing::TestWithParam<Program> {};

TEST_P(ProgramInfoTest, VersionIsOneLineWithNameAndProjectVersion)
{
    CommandResult result = RunWithoutDisplay(GetParam(), "--version");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // The project's version, then what git described where the build had it.
    std::regex line(std::string(GetParam().name) + " " + std::regex_replace(TRELVIK_PROJECT_VERSION, std::regex(R"(\.)"), R"(\.)") +
                    R"(( \(git [A-Za-z0-9._+~-]+\))?\n)");
    EXPECT_TRUE(std::regex_match(result.out, line)) << "printed: " << result.out;
    EXPECT_EQ(result.err, "");
}

TEST_P(ProgramInfoTest, HelpGivesUsageAndTheVersionOption)
{
    CommandResult result = RunWithoutDisplay(GetParam(), "--help");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Usage: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("--version"), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramInfoTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });


// What the command line got wrong, in either language: exit 2, nothing run, the
// reason, then the usage line of the command it was for.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    bool english;
    const char* reason;
    const char* usage;
};

void PrintTo(const UsageCase& row, std::ostream* os)
{
    *os << row.name;
}

class CliUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageTest, ExitsTwoWithTheReasonAndTheUsageLine)
{
    const UsageCase& row = GetParam();
    std::vector<std::string> command{TRELVIK_CLI_PATH};
    command.insert(command.end(), row.args.begin(), row.args.end());
    std::vector<std::string> env = kNoDisplay;
    env.push_back(row.english ? "TRELVIK_LANGUAGE=en" : "TRELVIK_LANGUAGE=zh");
    CommandResult result = RunCommand(command, {.env = env, .withoutUserSettings = true}, Patience());
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(std::string("trelvik-cli: ") + row.reason), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(row.usage), std::string::npos) << result.err;
    // CLI11's own English wording never reaches a user.
    for (const char* english : {"A subcommand", "not expected", "is required", "Run with --help"})
        EXPECT_EQ(result.err.find(english), std::string::npos) << result.err;
}

const UsageCase kUsageCases[] = {
    {"no_command", {}, false, "缺少命令", "用法：trelvik-cli [OPTIONS] SUBCOMMAND"},
    {"no_command_english", {}, true, "no command given", "Usage: trelvik-cli [OPTIONS] SUBCOMMAND"},
    {"unknown_option", {"search", "--wiat", "3"}, false, "多余的参数：--wiat 3", "用法：trelvik-cli search"},
    {"unknown_option_before_command", {"--fast", "search"}, true, "unexpected arguments: --fast", "Usage: trelvik-cli"},
    {"extra_argument", {"ping", "127.0.0.1", "again"}, true, "unexpected arguments: again", "Usage: trelvik-cli ping"},
    {"missing_argument", {"ping"}, false, "缺少必需的参数：ADDR", "用法：trelvik-cli ping"},
    {"missing_option", {"set-ip", "--dhcp"}, true, "a required option is missing: --target", "Usage: trelvik-cli set-ip"},
    {"missing_value", {"search", "--wait"}, true, "an option's value is missing or there are too many: --wait",
     "Usage: trelvik-cli search"},
    {"value_out_of_range", {"search", "--wait", "99999"}, false, "选项的值无效：--wait", "用法：trelvik-cli search"},
    {"value_not_a_number", {"ping", "127.0.0.1", "--timeout", "soon"}, true, "an option's value is not valid: --timeout",
     "Usage: trelvik-cli ping"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliUsageTest, testing::ValuesIn(kUsageCases),
                         [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

#ifdef TRELVIK_GUI_PATH
// The control for the rows above: without a display the dialog proper cannot
// start, so their exit 0 shows that --version and --help opened no window.
TEST(DialogInfoTest, WithoutTheSwitchesTheDialogNeedsADisplay)
{
    CommandResult result = RunCommand({TRELVIK_GUI_PATH}, {.env = kNoDisplay, .withoutUserSettings = true}, Patience());
    EXPECT_FALSE(result.timedOut) << "the dialog ran without a display";
    EXPECT_NE(result.exitCode, 0) << result.out << result.err;
}

// -Soft keeps its exact form: the switches are answered only when alone.
TEST(DialogInfoTest, VersionBesideAnotherArgumentIsNoSwitch)
{
    CommandResult result =
        RunCommand({TRELVIK_GUI_PATH, "-Soft", "--version"}, {.env = kNoDisplay, .withoutUserSettings = true}, Patience());
    EXPECT_FALSE(result.timedOut);
    EXPECT_NE(result.exitCode, 0) << "no display, yet it ended well: " << result.out;
    EXPECT_EQ(result.out.find("trelvik 0"), std::string::npos) << result.out;
}
#endif

} // namespace
} // namespace trelvik::test

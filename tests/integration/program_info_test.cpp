// --version and --help of the three programs, run as a user or help2man runs them.
#include "tests/support/child_process.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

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

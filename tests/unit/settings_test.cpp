#include "tests/unit/settings_test.h"

#include <cstdlib>

namespace trelvik::settings_test {
namespace {

TEST_F(SettingsTest, MissingFileGivesDefaults)
{
    Settings settings = LoadSettings((m_dir / "none.conf").string());
    EXPECT_EQ(settings.deviceUser, "admin");
    EXPECT_TRUE(settings.interfaces.empty());
}

TEST_F(SettingsTest, KeysWithoutSectionAndEnvironmentOverride)
{
    std::filesystem::create_directories(m_dir);
    std::string path = (m_dir / "t.conf").string();
    std::ofstream(path) << "DeviceUser=operator\nInterfaces=eth0\n";
    test::SetVariable("TRELVIK_INTERFACES", "127.0.0.1");
    Settings settings = LoadSettings(path);
    test::UnsetVariable("TRELVIK_INTERFACES");
    EXPECT_EQ(settings.deviceUser, "operator");
    EXPECT_EQ(settings.interfaces, "127.0.0.1");
}

TEST_F(SettingsTest, TrelvikConfigNamesTheFileAndTheBrokerKeysAreRead)
{
    std::filesystem::create_directories(m_dir);
    std::string path = (m_dir / "watch-hall.conf").string();
    std::ofstream(path) << "[Trelvik]\nMqttUrl=mqtts://broker:8883\nSite=hall\nMqttUser=u\nMqttPassword=p\n"
                           "MqttCa=/etc/trelvik/ca.pem\n";
    test::SetVariable("TRELVIK_CONFIG", path.c_str());
    Settings settings = LoadSettings();
    test::UnsetVariable("TRELVIK_CONFIG");
    EXPECT_EQ(settings.mqttUrl, "mqtts://broker:8883");
    EXPECT_EQ(settings.site, "hall");
    EXPECT_EQ(settings.mqttUser, "u");
    EXPECT_EQ(settings.mqttPassword, "p");
    EXPECT_EQ(settings.mqttCa, "/etc/trelvik/ca.pem");
    // An empty variable is no file name: the usual file is read, here one that is not there.
    std::string home = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string appData = std::getenv("APPDATA") ? std::getenv("APPDATA") : "";
    test::SetVariable("TRELVIK_CONFIG", "");
    test::SetVariable("XDG_CONFIG_HOME", m_dir.string().c_str());
    test::SetVariable("APPDATA", m_dir.string().c_str());
    EXPECT_TRUE(LoadSettings().mqttUrl.empty());
    test::UnsetVariable("TRELVIK_CONFIG");
    home.empty() ? test::UnsetVariable("XDG_CONFIG_HOME") : test::SetVariable("XDG_CONFIG_HOME", home.c_str());
    appData.empty() ? test::UnsetVariable("APPDATA") : test::SetVariable("APPDATA", appData.c_str());
}

TEST_F(SettingsTest, SearchTargetsAndTargetRate)
{
    std::filesystem::create_directories(m_dir);
    std::string path = (m_dir / "s.conf").string();
    struct Case {
        const char* text;
        const char* variable; // TRELVIK_SEARCH_TARGETS, nullptr: unset
        const char* targets;
        std::size_t rate;
    };
    const Case cases[] = {
        {"", nullptr, "", kDefaultTargetRate},
        {"SearchTargets=10.62.1.0/24, 10.63.0.5\nTargetRate=500\n", nullptr, "10.62.1.0/24, 10.63.0.5", 500},
        {"SearchTargets=10.62.1.0/24\n", "10.70.0.0/16", "10.70.0.0/16", kDefaultTargetRate},
        {"SearchTargets=10.62.1.0/24\n", "", "", kDefaultTargetRate}, // the variable empties it
        {"TargetRate=1\n", nullptr, "", 1},
        {"TargetRate=100000\n", nullptr, "", kMaxTargetRate},
        {"TargetRate=100001\n", nullptr, "", kDefaultTargetRate},
        {"TargetRate=0\n", nullptr, "", kDefaultTargetRate},
    };
    for (const Case& c : cases) {
        std::ofstream(path) << c.text;
        if (c.variable)
            test::SetVariable("TRELVIK_SEARCH_TARGETS", c.variable);
        Settings settings = LoadSettings(path);
        test::UnsetVariable("TRELVIK_SEARCH_TARGETS");
        EXPECT_EQ(settings.searchTargets, c.targets) << c.text;
        EXPECT_EQ(settings.targetRate, c.rate) << c.text;
    }
    Settings settings;
    settings.searchTargets = "10.62.0.0/16";
    settings.targetRate = 750;
    ASSERT_TRUE(SaveSettings(settings, path));
    Settings back = LoadSettings(path);
    EXPECT_EQ(back.searchTargets, "10.62.0.0/16");
    EXPECT_EQ(back.targetRate, 750u);

    // One key changed alone: the file's other values stay, the variables' stay out.
    test::SetVariable("TRELVIK_DEVICE_PASSWORD", "from-the-variable");
    ASSERT_TRUE(SaveSettingText("SearchTargets", "10.63.1.0/24", path));
    test::UnsetVariable("TRELVIK_DEVICE_PASSWORD");
    back = LoadSettings(path);
    EXPECT_EQ(back.searchTargets, "10.63.1.0/24");
    EXPECT_EQ(back.targetRate, 750u);
    EXPECT_EQ(back.devicePassword, "admin");
    EXPECT_FALSE(SaveSettingText("NoSuchKey", "x", path));
}

TEST_F(SettingsTest, MaxDevicesTakesWholeNumbersWithinTheLimit)
{
    std::filesystem::create_directories(m_dir);
    std::string path = (m_dir / "m.conf").string();
    struct Case {
        const char* text;
        std::size_t expected;
    };
    const Case cases[] = {
        {"MaxDevices=200000\n", 200000},
        {"[Trelvik]\nMaxDevices=1\n", 1},
        {"MaxDevices=16777216\n", kMaxDevicesLimit},
        {"MaxDevices=16777217\n", kDefaultMaxDevices},
        {"MaxDevices=0\n", kDefaultMaxDevices},
        {"MaxDevices=-5\n", kDefaultMaxDevices},
        {"MaxDevices=12abc\n", kDefaultMaxDevices},
        {"MaxDevices=\n", kDefaultMaxDevices},
        {"DeviceUser=x\n", kDefaultMaxDevices},
    };
    for (const Case& c : cases) {
        std::ofstream(path) << c.text;
        EXPECT_EQ(LoadSettings(path).maxDevices, c.expected) << c.text;
    }
    Settings settings;
    settings.maxDevices = 300000;
    ASSERT_TRUE(SaveSettings(settings, path));
    EXPECT_EQ(LoadSettings(path).maxDevices, 300000u);
}

TEST_F(SettingsTest, AutoRefreshSecondsTakesWholeNumbersWithinTheRange)
{
    std::filesystem::create_directories(m_dir);
    std::string path = (m_dir / "r.conf").string();
    struct Case {
        const char* text;
        std::size_t expected;
    };
    const Case cases[] = {
        {"AutoRefreshSeconds=1\n", 1},
        {"[Trelvik]\nAutoRefreshSeconds=86400\n", kMaxAutoRefreshSeconds},
        {"AutoRefreshSeconds=86401\n", kDefaultAutoRefreshSeconds},
        {"AutoRefreshSeconds=0\n", kDefaultAutoRefreshSeconds},
        {"AutoRefreshSeconds=-3\n", kDefaultAutoRefreshSeconds},
        {"AutoRefreshSeconds=5s\n", kDefaultAutoRefreshSeconds},
        {"AutoRefreshSeconds=99999999999\n", kDefaultAutoRefreshSeconds},
        {"MaxDevices=7\n", kDefaultAutoRefreshSeconds},
    };
    for (const Case& c : cases) {
        std::ofstream(path) << c.text;
        EXPECT_EQ(LoadSettings(path).autoRefreshSeconds, c.expected) << c.text;
    }
    Settings settings;
    settings.autoRefreshSeconds = 42;
    ASSERT_TRUE(SaveSettings(settings, path));
    EXPECT_EQ(LoadSettings(path).autoRefreshSeconds, 42u);
}

TEST_F(SettingsTest, UpgradeParallelTakesWholeNumbersFromOneToSixteen)
{
    std::filesystem::create_directories(m_dir);
    std::string path = (m_dir / "u.conf").string();
    struct Case {
        const char* text;
        std::size_t expected;
    };
    const Case cases[] = {
        {"UpgradeParallel=4\n", 4},
        {"[Trelvik]\nUpgradeParallel=16\n", kMaxUpgradeParallel},
        {"upgradeparallel=2\n", 2},
        {"UpgradeParallel=17\n", kDefaultUpgradeParallel},
        {"UpgradeParallel=0\n", kDefaultUpgradeParallel},
        {"UpgradeParallel=-3\n", kDefaultUpgradeParallel},
        {"UpgradeParallel=3x\n", kDefaultUpgradeParallel},
        {"UpgradeParallel=\n", kDefaultUpgradeParallel},
        {"MaxDevices=4\n", kDefaultUpgradeParallel},
    };
    for (const Case& c : cases) {
        std::ofstream(path) << c.text;
        EXPECT_EQ(LoadSettings(path).upgradeParallel, c.expected) << c.text;
    }
    Settings settings;
    settings.upgradeParallel = 5;
    settings.maxDevices = 7;
    ASSERT_TRUE(SaveSettings(settings, path));
    Settings read = LoadSettings(path);
    EXPECT_EQ(read.upgradeParallel, 5u);
    EXPECT_EQ(read.maxDevices, 7u);
}

TEST_P(SettingsFileTest, KeepsEveryUsableLineAndSaysWhatItSkipped)
{
    const FileCase& c = GetParam();
    if (c.needsUnprivileged && test::RunsAsRoot())
        GTEST_SKIP() << "root reads a file of mode 000";
    std::filesystem::create_directories(m_dir);
    std::string path = (m_dir / "trelvik.conf").string();
    c.make(path);
    std::string error;
    ::testing::internal::CaptureStderr();
    Settings settings = LoadSettings(path, &error);
    std::string warnings = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(settings.devicePassword, c.password);
    EXPECT_EQ(settings.interfaces, c.interfaces);
    EXPECT_EQ(!error.empty(), c.unreadable) << error;
    if (c.unreadable) {
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    std::size_t lines = 0;
    for (std::size_t at = warnings.find('\n'); at != std::string::npos; at = warnings.find('\n', at + 1))
        ++lines;
    EXPECT_EQ(lines, c.warnedLines.size()) << warnings;
    for (int line : c.warnedLines)
        EXPECT_NE(warnings.find(line == 0 ? path + ": " : path + ":" + std::to_string(line) + ":"), std::string::npos)
            << warnings;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileTest,
    ::testing::Values(
        FileCase{"plain", Text("[Trelvik]\nDevicePassword=pw\n" + kTail), "pw", "127.0.0.1", {}},
        FileCase{"stray_line", Text("[Trelvik]\nthis line is a note\nDevicePassword=pw\n" + kTail), "pw",
                 "127.0.0.1", {2}},
        FileCase{"header_without_bracket", Text("[Trelvik\nDevicePassword=pw\n" + kTail), "pw", "127.0.0.1", {1}},
        FileCase{"long_line",
                 Text("[Trelvik]\nDefaultP2pServer=" + std::string(1100, 's') + "\nDevicePassword=pw\n" + kTail),
                 "pw", "127.0.0.1", {2}},
        FileCase{"semicolon_in_a_value", Text("DevicePassword=ab ;cd\n" + kTail), "ab ;cd", "127.0.0.1", {}},
        FileCase{"comment_only_at_the_start", Text("; DevicePassword=no\n  ;Interfaces=no\n" + kTail), "admin",
                 "127.0.0.1", {}},
        FileCase{"quoted_value", Text("DevicePassword=\" pw \"\nInterfaces='127.0.0.1'\n"), " pw ", "127.0.0.1", {}},
        FileCase{"first_key_wins", Text("[Trelvik]\nDevicePassword=one\nDevicePassword=two\n" + kTail), "one",
                 "127.0.0.1", {}},
        FileCase{"section_over_top", Text("DevicePassword=top\n[Trelvik]\ndevicepassword=section\n" + kTail),
                 "section", "127.0.0.1", {}},
        FileCase{"folder", [](const std::string& path) { std::filesystem::create_directory(path); }, "admin", "", {},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik::settings_test

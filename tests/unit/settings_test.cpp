#include "platform/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace trelvik {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("trelvik-settings-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        for (const char* name : {"TRELVIK_DEVICE_USER", "TRELVIK_DEVICE_PASSWORD", "TRELVIK_INTERFACES"})
            ::unsetenv(name);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path m_dir;
};

TEST_F(SettingsTest, MissingFileGivesDefaults)
{
    Settings settings = LoadSettings((m_dir / "none.conf").string());
    EXPECT_EQ(settings.deviceUser, "admin");
    EXPECT_TRUE(settings.interfaces.empty());
}

TEST_F(SettingsTest, SaveIsPrivateAndRoundTrips)
{
    std::string path = (m_dir / "sub" / "trelvik.conf").string();
    Settings settings;
    settings.devicePassword = "s3cret";
    settings.interfaces = "127.0.0.1, lo";
    settings.deviceCodePage = "GBK";
    ASSERT_TRUE(SaveSettings(settings, path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Settings back = LoadSettings(path);
    EXPECT_EQ(back.devicePassword, "s3cret");
    EXPECT_EQ(back.interfaces, "127.0.0.1, lo");
    EXPECT_EQ(back.deviceCodePage, "GBK");
}

TEST_F(SettingsTest, KeysWithoutSectionAndEnvironmentOverride)
{
    std::filesystem::create_directories(m_dir);
    std::string path = (m_dir / "t.conf").string();
    std::ofstream(path) << "DeviceUser=operator\nInterfaces=eth0\n";
    ::setenv("TRELVIK_INTERFACES", "127.0.0.1", 1);
    Settings settings = LoadSettings(path);
    ::unsetenv("TRELVIK_INTERFACES");
    EXPECT_EQ(settings.deviceUser, "operator");
    EXPECT_EQ(settings.interfaces, "127.0.0.1");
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

} // namespace
} // namespace trelvik

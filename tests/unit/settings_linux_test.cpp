// Settings files as Linux has them: file modes, a FIFO, a symbolic link, a root
// that reads a file of mode 000.
#include "tests/unit/settings_test.h"

#include <sys/stat.h>
#include <unistd.h>

namespace trelvik::settings_test {
namespace {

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

INSTANTIATE_TEST_SUITE_P(
    LinuxFiles, SettingsFileTest,
    ::testing::Values(
        FileCase{"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "admin", "", {},
                 true},
        FileCase{"symlink_loop", [](const std::string& path) { std::filesystem::create_symlink(path, path); }, "admin",
                 "", {}, true},
        FileCase{"no_permission",
                 [](const std::string& path) {
                     std::ofstream(path) << "DevicePassword=pw\n";
                     ::chmod(path.c_str(), 0);
                 },
                 "admin", "", {}, true, true},
        FileCase{"others_may_read_the_password",
                 [](const std::string& path) {
                     std::ofstream(path) << "DevicePassword=pw\n";
                     ::chmod(path.c_str(), 0644);
                 },
                 "pw", "", {0}},
        FileCase{"others_may_read_no_password",
                 [](const std::string& path) {
                     std::ofstream(path) << "DeviceUser=op\n";
                     ::chmod(path.c_str(), 0644);
                 },
                 "admin", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik::settings_test

#pragma once
// What the settings tests share: a folder of their own with the variables that
// override the file cleared, and the table of settings files read.

#include "platform/settings.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace trelvik::settings_test {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Valid());
        m_dir = m_folder.Path() / "settings"; // made by the test that needs it
        for (const char* name :
             {"TRELVIK_DEVICE_USER", "TRELVIK_DEVICE_PASSWORD", "TRELVIK_INTERFACES", "TRELVIK_SEARCH_TARGETS"})
            test::UnsetVariable(name);
    }
    test::TempFolder m_folder{"trelvik-settings"};
    std::filesystem::path m_dir;
};

// What a settings file gives: the keys kept, the lines warned about, and whether
// the file could be read at all.
struct FileCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string password;   // DevicePassword read
    std::string interfaces; // Interfaces read
    std::vector<int> warnedLines; // 0: a warning about the whole file
    bool unreadable = false;
    bool needsUnprivileged = false; // root reads a file of mode 000 all the same
};

inline void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

inline std::function<void(const std::string&)> Text(std::string text)
{
    return [text](const std::string& path) {
        std::ofstream(path) << text;
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
    };
}

class SettingsFileTest : public SettingsTest, public ::testing::WithParamInterface<FileCase> {};

inline const std::string kTail = "Interfaces=127.0.0.1\n";

} // namespace trelvik::settings_test

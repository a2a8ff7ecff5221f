// The profile file's place as Linux finds it: under XDG_CONFIG_HOME.
#include "platform/app_profile.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace trelvik {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ReadProfileBinaryTest, ReadsTheFileNamedAfterTheProgram)
{
    test::TempFolder folder("trelvik-profile");
    ASSERT_TRUE(folder.Valid());
    const std::filesystem::path& home = folder.Path();
    std::filesystem::create_directories(home / "trelvik");
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    std::string path = AppProfilePath("trelvik");
    EXPECT_EQ(path, (home / "trelvik" / "trelvik.INI").string());

    EXPECT_EQ(ReadProfileBinary(path, "ListCtrls", "1000"), std::nullopt) << "no file";
    std::ofstream(path) << "[ListCtrls]\n1000=CDAAAAAA\n1001=XY\n";
    EXPECT_EQ(ReadProfileBinary(path, "ListCtrls", "1000"), (Bytes{50, 0, 0, 0}));
    EXPECT_EQ(ReadProfileBinary(path, "ListCtrls", "1001"), std::nullopt) << "not letters of the encoding";
    EXPECT_EQ(ReadProfileBinary(path, "Other", "1000"), std::nullopt);
}

} // namespace
} // namespace trelvik

// The list's export written whole on Windows: the cases of file_replace_test.cpp
// that the system shares (no file modes, no symbolic links for a plain user).
#include "platform/file_replace.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace trelvik {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names in the folder: nothing but what the test put there may stay behind.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ReplaceCase {
    const char* name;
    // Prepares the folder; returns the path to write.
    std::function<fs::path(const test::TempFolder&)> setUp;
    bool succeeds;
    std::vector<std::string> namesAfter;
    // The file that must hold the new bytes (on success) or keep its old ones.
    const char* checked;
    const char* oldBytes; // what `checked` held before; nullptr: nothing
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class FileReplaceWindows : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(FileReplaceWindows, WholeOrNotAtAll)
{
    const ReplaceCase& c = GetParam();
    test::TempFolder folder("trelvik-replace");
    ASSERT_TRUE(folder.Valid());
    const fs::path path = c.setUp(folder);
    const std::string bytes = "序号,IP\n1,127.0.0.1\n";
    std::optional<std::string> error = ReplaceFileContents(path, bytes);

    EXPECT_EQ(!error, c.succeeds) << (error ? *error : "no error");
    if (error) {
        EXPECT_FALSE(error->empty()) << "a failure says why";
    }
    EXPECT_EQ(Names(folder.Path()), c.namesAfter) << "the new file is renamed or removed";
    const fs::path checked = folder.Path() / c.checked;
    if (c.succeeds) {
        EXPECT_EQ(Read(checked), bytes);
    } else if (c.oldBytes) {
        EXPECT_EQ(Read(checked), c.oldBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileReplaceWindows,
    ::testing::Values(
        ReplaceCase{"NewFile", [](const test::TempFolder& f) { return f.Path() / "site.csv"; }, true, {"site.csv"},
                    "site.csv", nullptr},
        ReplaceCase{"EarlierFileReplaced", [](const test::TempFolder& f) { return f.Write("site.csv", "old rows"); },
                    true, {"site.csv"}, "site.csv", nullptr},
        ReplaceCase{"AFolderInTheWayIsLeftAlone",
                    [](const test::TempFolder& f) {
                        f.Write("site.csv/inside", "kept");
                        return f.Path() / "site.csv";
                    },
                    false, {"site.csv"}, "site.csv/inside", "kept"},
        ReplaceCase{"MissingFolderSaysWhy",
                    [](const test::TempFolder& f) { return f.Path() / "no-such-folder" / "site.csv"; }, false, {},
                    ".", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik

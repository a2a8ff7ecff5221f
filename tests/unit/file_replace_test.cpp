#include "platform/file_replace.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

mode_t Mode(const fs::path& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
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
    mode_t mode;          // of `checked` afterwards; 0: not looked at
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class FileReplace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(FileReplace, WholeOrNotAtAll)
{
    const ReplaceCase& c = GetParam();
    test::TempFolder folder("trelvik-replace");
    ASSERT_TRUE(folder.Valid());
    const mode_t umaskWas = ::umask(022);
    const fs::path path = c.setUp(folder);
    const std::string bytes = "序号,IP\n1,127.0.0.1\n";
    std::optional<std::string> error = ReplaceFileContents(path, bytes);
    ::umask(umaskWas);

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
    if (c.mode != 0) {
        EXPECT_EQ(Mode(checked), c.mode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileReplace,
    ::testing::Values(
        ReplaceCase{"NewFileGetsTheUsersUsualMode",
                    [](const test::TempFolder& f) { return f.Path() / "site.csv"; }, true, {"site.csv"}, "site.csv",
                    nullptr, 0644},
        ReplaceCase{"EarlierFileReplacedKeepingItsMode",
                    [](const test::TempFolder& f) {
                        fs::path p = f.Write("site.csv", "old rows");
                        ::chmod(p.c_str(), 0600);
                        return p;
                    },
                    true, {"site.csv"}, "site.csv", nullptr, 0600},
        ReplaceCase{"ThroughALinkTheFileItNamesIsReplaced",
                    [](const test::TempFolder& f) {
                        f.Write("real.csv", "old rows");
                        fs::create_symlink("real.csv", f.Path() / "link.csv");
                        return f.Path() / "link.csv";
                    },
                    true, {"link.csv", "real.csv"}, "real.csv", nullptr, 0},
        ReplaceCase{"AFolderInTheWayIsLeftAlone",
                    [](const test::TempFolder& f) {
                        f.Write("site.csv/inside", "kept");
                        return f.Path() / "site.csv";
                    },
                    false, {"site.csv"}, "site.csv/inside", "kept", 0},
        ReplaceCase{"MissingFolderSaysWhy",
                    [](const test::TempFolder& f) { return f.Path() / "no-such-folder" / "site.csv"; }, false, {},
                    ".", nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// In a child with a mount namespace of its own: a tmpfs of 64 KiB holds an earlier
// export, and a new one of 1 MiB cannot fit. Returns what went wrong, empty when
// all held; "skip: ..." when no such file system can be made here.
std::string ReplaceOnAFullFileSystem(const fs::path& mountPoint)
{
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("skip: no mount namespace (") + std::strerror(errno) + ")";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        return std::string("skip: no tmpfs (") + std::strerror(errno) + ")";
    const fs::path target = mountPoint / "site.csv";
    const std::string old = "序号,IP\n1,127.0.0.1\n";
    {
        std::ofstream out(target, std::ios::binary);
        out << old;
    }
    std::optional<std::string> error = ReplaceFileContents(target, std::string(1 << 20, 'x'));
    if (!error)
        return "a 1 MiB export reported success on a 64 KiB file system";
    if (error->find(std::strerror(ENOSPC)) == std::string::npos)
        return "the reason does not say the disk is full: " + *error;
    if (Read(target) != old)
        return "the earlier file changed";
    if (Names(mountPoint) != std::vector<std::string>{"site.csv"})
        return "the new file was left behind";
    return {};
}

TEST(FileReplaceFull, FullFileSystemKeepsTheEarlierFileAndSaysWhy)
{
    test::TempFolder folder("trelvik-full");
    ASSERT_TRUE(folder.Valid());
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        std::string outcome = ReplaceOnAFullFileSystem(folder.Path());
        (void)!::write(report[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended abnormally";
    if (outcome.starts_with("skip: "))
        GTEST_SKIP() << outcome.substr(6) << ": needs root (CAP_SYS_ADMIN) for a tmpfs of its own";
    EXPECT_EQ(outcome, "");
}

} // namespace
} // namespace trelvik

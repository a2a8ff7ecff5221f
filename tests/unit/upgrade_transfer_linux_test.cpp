// The transfer's failures that take Linux to bring about: a process that may open
// no more descriptors, and the descriptors a failure leaves open (/proc).
#include "tests/support/temp_folder.h"
#include "tests/support/test_sockets.h"
#include "upgrade/upgrade_stream.h"
#include "upgrade/upgrade_transfer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace trelvik;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr UpgradeTimeouts kShort{300ms, 300ms, 300ms};

using TempDir = test::TempFolder;

using test::LoopbackPort;

std::size_t OpenDescriptors()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(UploadUpgradePackage, NoSocketGives202)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs descriptors of its own, which the capped child lacks";
#endif
    TempDir dir;
    fs::path package = dir.Write("p.package", "firmware");
    LoopbackPort closed(false);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream file(package, std::ios::binary);
        // No descriptor above the ones open now: the socket cannot be created.
        int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::_exit(UploadUpgradePackage("127.0.0.1", closed.port, std::move(file), kShort) & 0xFF);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kUpgradeSocketFailed);
}

TEST(UploadUpgradePackage, LeavesNoDescriptorOpenOnFailure)
{
    TempDir dir;
    fs::path package = dir.Write("p.package", "firmware");
    fs::path empty = dir.Write("empty.package", "");
    LoopbackPort closed(false);
    std::size_t before = OpenDescriptors();
    EXPECT_EQ(UploadUpgradePackageFile("127.0.0.1", closed.port, empty, kShort), kUpgradeEmptyPackage);
    EXPECT_EQ(UploadUpgradePackageFile("127.0.0.1", 70000, package, kShort), kUpgradeResolveFailed);
    EXPECT_EQ(UploadUpgradePackageFile("127.0.0.1", closed.port, package, kShort), kUpgradeConnectFailed);
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace

// The transfer's own refusals and connection failures, against loopback sockets
// the test holds itself. Nothing here needs a device.
#include "tests/support/temp_folder.h"
#include "upgrade/upgrade_stream.h"
#include "upgrade/upgrade_transfer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace trelvik;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr UpgradeTimeouts kShort{300ms, 300ms, 300ms};

using TempDir = test::TempFolder;

// A TCP socket on 127.0.0.1 with a port of its own: listening, or only bound so
// that connects to it are refused.
struct LoopbackPort {
    explicit LoopbackPort(bool listening, int backlog = 16)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        if (listening)
            ::listen(fd, backlog);
    }
    ~LoopbackPort() { ::close(fd); }

    bool HasPendingConnection() const
    {
        pollfd pfd{fd, POLLIN, 0};
        return ::poll(&pfd, 1, 0) > 0;
    }

    int fd = -1;
    int port = 0;
};

std::size_t OpenDescriptors()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(UploadUpgradePackage, EmptyPackageGives103WithoutConnecting)
{
    TempDir dir;
    LoopbackPort device(true);
    fs::path empty = dir.Write("empty.package", "");
    EXPECT_EQ(UploadUpgradePackageFile("127.0.0.1", device.port, empty, kShort), kUpgradeEmptyPackage);
    EXPECT_FALSE(device.HasPendingConnection());
}

TEST(UploadUpgradePackage, PackagesOf4GiBOrMoreAreRefusedWithoutConnecting)
{
    TempDir dir;
    LoopbackPort device(true);
    for (std::uintmax_t size : {std::uintmax_t{1} << 32, (std::uintmax_t{1} << 32) + 1280}) {
        fs::path sparse = dir.Path() / "large.package";
        { std::ofstream create(sparse); }
        std::error_code error;
        fs::resize_file(sparse, size, error); // sparse: no blocks are written
        if (error)
            GTEST_SKIP() << "cannot make a sparse file of " << size << " bytes here: " << error.message();
        EXPECT_EQ(UploadUpgradePackageFile("127.0.0.1", device.port, sparse, kShort), kUpgradePackageTooLarge)
            << size;
    }
    EXPECT_FALSE(device.HasPendingConnection());
}

TEST(UploadUpgradePackage, UnopenableFilesGive102)
{
    TempDir dir;
    LoopbackPort device(true);
    EXPECT_EQ(UploadUpgradePackageFile("127.0.0.1", device.port, dir.Path() / "missing.package", kShort),
              kUpgradeFileNotOpened);
    EXPECT_EQ(UploadUpgradePackageFile("127.0.0.1", device.port, dir.Path(), kShort), kUpgradeFileNotOpened);
    EXPECT_EQ(UploadUpgradePackage("127.0.0.1", device.port, std::ifstream(), kShort), kUpgradeFileNotOpened);
    EXPECT_FALSE(device.HasPendingConnection());
}

TEST(UploadUpgradePackage, PortsOutside16BitsGive201)
{
    TempDir dir;
    fs::path package = dir.Write("p.package", "firmware");
    // The resolver would take 70000 as port 4464.
    for (int port : {-1, 65536, 70000, 65536 + 80})
        EXPECT_EQ(UploadUpgradePackageFile("127.0.0.1", port, package, kShort), kUpgradeResolveFailed) << port;
    EXPECT_EQ(UploadUpgradePackageFile(std::string_view("127.0.0.1\0x", 11), 80, package, kShort),
              kUpgradeResolveFailed);
}

TEST(UploadUpgradePackage, RefusedConnectionGives203)
{
    TempDir dir;
    fs::path package = dir.Write("p.package", "firmware");
    LoopbackPort closed(false);
    EXPECT_EQ(UploadUpgradePackageFile("127.0.0.1", closed.port, package, kShort), kUpgradeConnectFailed);
}

TEST(UploadUpgradePackage, UnansweredConnectGives203AfterTheConnectTimeout)
{
    TempDir dir;
    fs::path package = dir.Write("p.package", "firmware");
    // A listener whose accept queue is full drops further connection requests unanswered.
    LoopbackPort device(true, 0);
    std::vector<int> fillers;
    bool stalled = false;
    for (int i = 0; i < 8 && !stalled; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers.push_back(fd);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(device.port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        pollfd pfd{fd, POLLOUT, 0};
        stalled = ::poll(&pfd, 1, 200) == 0;
    }
    if (stalled) {
        UpgradeTimeouts timeouts = kShort;
        timeouts.connect = 200ms;
        EXPECT_EQ(UploadUpgradePackageFile("127.0.0.1", device.port, package, timeouts), kUpgradeConnectFailed);
    }
    for (int fd : fillers)
        ::close(fd);
    if (!stalled)
        GTEST_SKIP() << "this system answers connects beyond a full accept queue; no unanswered connect to test";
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

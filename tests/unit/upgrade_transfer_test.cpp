// The transfer's own refusals and connection failures, against loopback sockets
// the test holds itself. Nothing here needs a device.
#include "tests/support/temp_folder.h"
#include "tests/support/test_sockets.h"
#include "upgrade/upgrade_stream.h"
#include "upgrade/upgrade_transfer.h"

#include <gtest/gtest.h>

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

using test::LoopbackPort;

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
    std::vector<SocketHandle> fillers;
    bool stalled = false;
    for (int i = 0; i < 8 && !stalled; ++i) {
        fillers.push_back(test::StartConnect({test::kLoopbackAddress, static_cast<uint16_t>(device.port)}));
        stalled = !test::WaitWritable(fillers.back().Get(), 200ms);
    }
    if (stalled) {
        UpgradeTimeouts timeouts = kShort;
        timeouts.connect = 200ms;
        EXPECT_EQ(UploadUpgradePackageFile("127.0.0.1", device.port, package, timeouts), kUpgradeConnectFailed);
    }
    fillers.clear();
    if (!stalled)
        GTEST_SKIP() << "this system answers connects beyond a full accept queue; no unanswered connect to test";
}

} // namespace

// What Linux adds to the password file's kinds: devices and FIFOs.
#include "cli/password_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace trelvik::cli {
namespace {

// A regular file, a FIFO or standard input; no device, which may never end.
TEST(PasswordFile, ReadsOnlyAFileOrAFifo)
{
    test::TempFolder folder("trelvik-password");
    ASSERT_TRUE(folder.Valid());
    std::string password;
    std::string error;
    for (const char* other : {"/dev/zero", "/dev/null"}) {
        EXPECT_FALSE(ReadPasswordLine(other, password, error)) << other;
        EXPECT_NE(error.find("not a regular file or FIFO"), std::string::npos) << error;
    }
    EXPECT_FALSE(ReadPasswordLine(folder.String(), password, error)) << "a folder";
    EXPECT_NE(error.find("not a regular file or FIFO"), std::string::npos) << error;
    EXPECT_FALSE(ReadPasswordLine(folder.String() + "/none", password, error));
    EXPECT_NE(error.find(folder.String() + "/none"), std::string::npos) << error;

    // Each write stays under PIPE_BUF, so it is whole in the pipe before the reader
    // may close it.
    const std::string fifo = folder.String() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string bytes;
        bool read;
    };
    for (const Case& c : {Case{"fifo-pw\r\nrest\n", true}, Case{std::string(2000, 'p'), false}}) {
        std::thread writer([&] { std::ofstream(fifo) << c.bytes; });
        password.clear();
        EXPECT_EQ(ReadPasswordLine(fifo, password, error), c.read) << error;
        writer.join();
        if (c.read)
            EXPECT_EQ(password, "fifo-pw");
        else
            EXPECT_NE(error.find("password file too long"), std::string::npos) << error;
    }
}

} // namespace
} // namespace trelvik::cli

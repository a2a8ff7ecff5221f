#include "cli/password_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace trelvik::cli {
namespace {

TEST(PasswordFile, TakesTheFirstLineUpToItsBound)
{
    test::TempFolder folder("trelvik-password");
    ASSERT_TRUE(folder.Valid());
    const std::string longest(kMaxPasswordLine, 'p');
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
        std::string password; // or a part of the error
    };
    const Case cases[] = {
        {"first line only", "pw\nsecond line\n", true, "pw"},
        {"CR LF dropped", "pw\r\nsecond", true, "pw"},
        {"no line end", "pw", true, "pw"},
        {"empty first line", "\nsecond", true, ""},
        {"the longest line", longest + "\n", true, longest},
        {"the longest line with CR LF", longest + "\r\nmore", true, longest},
        {"the longest line without line end", longest, true, longest},
        {"a byte longer", longest + "p\n", false, "password file too long"},
        {"a byte longer without line end", longest + "p", false, "password file too long"},
        {"a byte longer, then CR", longest + "p\r\n", false, "password file too long"},
        {"far longer", std::string(100000, 'p'), false, "password file too long"},
        {"nothing", "", false, "no password line in"},
    };
    for (const Case& c : cases) {
        std::string file = folder.Write("password", c.bytes).string();
        std::string password = "untouched";
        std::string error;
        EXPECT_EQ(ReadPasswordLine(file, password, error), c.read) << c.name << ": " << error;
        if (c.read)
            EXPECT_EQ(password, c.password) << c.name;
        else
            EXPECT_NE(error.find(c.password), std::string::npos) << c.name << ": " << error;
    }
}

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

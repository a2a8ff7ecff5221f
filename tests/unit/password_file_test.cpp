#include "cli/password_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace trelvik::cli

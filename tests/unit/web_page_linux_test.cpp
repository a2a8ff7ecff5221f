// The page opener on Linux: xdg-open found through PATH.
#include "platform/open_url.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace trelvik {
namespace {

// A stand-in for xdg-open that records its arguments, found through PATH.
class OpenUrlTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Valid());
        m_dir = m_folder.String();
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
    }

    void TearDown() override
    {
        ::setenv("PATH", m_savedPath.c_str(), 1);
    }

    void InstallOpener(int exitCode)
    {
        std::string script = m_dir + "/xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << Record()
                              << "'\nexit " << exitCode << "\n";
        ::chmod(script.c_str(), 0755);
        ::setenv("PATH", (m_dir + ":/usr/bin:/bin").c_str(), 1);
    }

    std::string Record() const { return m_dir + "/args"; }

    std::string Recorded() const
    {
        std::ifstream in(Record());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempFolder m_folder{"trelvik-open"};
    std::string m_dir;
    std::string m_savedPath;
};

TEST_F(OpenUrlTest, HandsTheAddressOverAsOneArgumentWithoutAShell)
{
    InstallOpener(0);
    std::string error;
    const std::string url = "http://10.0.0.1:80/$(touch pwned);`touch pwned` 'x'";
    EXPECT_TRUE(OpenUrl(url, error)) << error;
    EXPECT_EQ(Recorded(), url + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(OpenUrlTest, ReportsAFailingOpener)
{
    InstallOpener(3);
    std::string error;
    EXPECT_FALSE(OpenUrl("http://10.0.0.1:80", error));
    EXPECT_NE(error.find("3"), std::string::npos) << error;
}

TEST_F(OpenUrlTest, RefusesATextTheOpenerWouldTakeForAnOption)
{
    InstallOpener(0);
    std::string error;
    EXPECT_FALSE(OpenUrl("--help", error));
    EXPECT_EQ(Recorded(), "");
}

TEST_F(OpenUrlTest, ReportsAMissingOpener)
{
    ::setenv("PATH", m_dir.c_str(), 1);
    std::string error;
    EXPECT_FALSE(OpenUrl("http://10.0.0.1:80", error));
    EXPECT_NE(error.find("xdg-open"), std::string::npos) << error;
}

} // namespace
} // namespace trelvik

#include "platform/open_url.h"
#include "tests/support/temp_folder.h"
#include "web/web_page.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace trelvik {
namespace {

TEST(WebPageAddress, OnlyDottedAddressAndPortFromOneTo65535)
{
    struct Row { const char* address; const char* port; std::optional<std::string> url; };
    const Row rows[] = {
        {"192.168.1.64", "80", "http://192.168.1.64:80"},
        {"192.168.1.64", "8080", "http://192.168.1.64:8080"},
        {"10.0.0.1", "1", "http://10.0.0.1:1"},
        {"10.0.0.1", "65535", "http://10.0.0.1:65535"},
        {"010.000.0.1", "80", std::nullopt}, // a browser would read "010" as octal
        {"10.0.0.1", "0", std::nullopt},
        {"10.0.0.1", "65536", std::nullopt},
        {"10.0.0.1", "", std::nullopt},
        {"10.0.0.1", " 80", std::nullopt},
        {"10.0.0.1", "80/evil", std::nullopt},
        {"10.0.0.1", "-1", std::nullopt},
        {"10.0.0.1", "999999", std::nullopt},
        {"evil.example", "80", std::nullopt},
        {"10.0.0.1@evil.example", "80", std::nullopt},
        {"10.0.0.1/x", "80", std::nullopt},
        {"10.0.0", "80", std::nullopt},
        {"256.0.0.1", "80", std::nullopt},
        {"10.0.0.1 ", "80", std::nullopt},
        {"", "80", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DeviceWebAddress(row.address, row.port), row.url) << row.address << " / " << row.port;
}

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

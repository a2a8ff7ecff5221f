// config.ini: the host window's title, read the way the profile functions read it.
#include "frontend/host_config.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace trelvik {
namespace {

struct TitleCase {
    const char* name;
    std::string text;
    std::string title;
};

std::string Repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

void PrintTo(const TitleCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostConfigTest : public ::testing::TestWithParam<TitleCase> {
protected:
    test::TempFolder folder;
};

TEST_P(HostConfigTest, ReadsTheClientTitle)
{
    const TitleCase& c = GetParam();
    ASSERT_TRUE(folder.Valid());
    std::filesystem::path path = folder.Write("config.ini", c.text);
    EXPECT_EQ(ReadHostClientTitle(path.string()), c.title);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostConfigTest,
    ::testing::Values(
        TitleCase{"plain", "[STRING]\nclient=My Host\n", "My Host"},
        TitleCase{"empty_value", "[STRING]\nclient=\n", " Dravok"},
        TitleCase{"empty_quotes", "[STRING]\nclient=\"\"\n", " Dravok"},
        TitleCase{"empty_file", "", " Dravok"},
        TitleCase{"other_section", "[OTHER]\nclient=No\n", " Dravok"},
        TitleCase{"no_section", "client=No\n", " Dravok"},
        TitleCase{"other_key", "[STRING]\nclients=No\n", " Dravok"},
        TitleCase{"names_ignore_case", "[string]\nClient=Case\n", "Case"},
        TitleCase{"blanks_around_dropped", "[STRING]\nclient = \t My Host \t\n", "My Host"},
        TitleCase{"double_quotes_keep_blanks", "[STRING]\nclient=\" My Host \"\n", " My Host "},
        TitleCase{"single_quotes", "[STRING]\nclient='Quoted'\n", "Quoted"},
        TitleCase{"one_quote_stays", "[STRING]\nclient=\"Half\n", "\"Half"},
        TitleCase{"first_key_wins", "[STRING]\nclient=First\nclient=Second\n", "First"},
        TitleCase{"first_section_wins", "[STRING]\nclient=First\n[STRING]\nclient=Second\n", "First"},
        TitleCase{"equals_in_the_value", "[STRING]\nclient=a=b\n", "a=b"},
        TitleCase{"comments_crlf_and_bom", "\xEF\xBB\xBF; host\r\n[STRING]\r\n; client=Commented\r\nclient=Real\r\n",
                  "Real"},
        TitleCase{"utf8", "[STRING]\nclient=\xE4\xB8\xBB\xE6\x9C\xBA\n", "\xE4\xB8\xBB\xE6\x9C\xBA"},
        TitleCase{"after_a_broken_line", "[STRING]\nno equals sign\nclient=Still\n", "Still"},
        TitleCase{"semicolon_inside_the_value", "[STRING]\nclient=Host ;2\n", "Host ;2"},
        TitleCase{"after_a_header_without_bracket", "[STRING]\n[OTHER\nclient=Kept\n", "Kept"},
        TitleCase{"after_a_line_over_the_bound",
                  "[STRING]\nnote=" + std::string(1100, 'x') + "\nclient=Kept\n", "Kept"},
        TitleCase{"cut_after_254_characters", "[STRING]\nclient=" + std::string(300, 'T') + "\n",
                  std::string(254, 'T')},
        TitleCase{"cut_counts_characters_not_bytes",
                  "[STRING]\nclient=" + Repeated("\xE4\xB8\xBB", 300) + "\n", Repeated("\xE4\xB8\xBB", 254)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostConfigFileTest, WhatIsNoPlainFileGivesTheDefault)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.Valid());
    EXPECT_EQ(ReadHostClientTitle((folder.Path() / "config.ini").string()), " Dravok");
    // A folder, and a FIFO that no one writes: reading it would wait for ever.
    ASSERT_TRUE(std::filesystem::create_directory(folder.Path() / "dir.ini"));
    EXPECT_EQ(ReadHostClientTitle((folder.Path() / "dir.ini").string()), " Dravok");
    std::string fifo = (folder.Path() / "fifo.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadHostClientTitle(fifo), " Dravok");
}

TEST(HostConfigFileTest, WithoutAPathTheCurrentFolderIsRead)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.Valid());
    folder.Write("config.ini", "[STRING]\nclient=Here\n");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    std::string title = ReadHostClientTitle();
    std::filesystem::current_path(previous);
    EXPECT_EQ(title, "Here");
}

} // namespace
} // namespace trelvik

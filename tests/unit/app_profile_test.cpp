// The application profile: finding a value in the INI text and the letter
// encoding of binary values.
#include "platform/app_profile.h"
#include "platform/ini_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace trelvik {
namespace {

using Bytes = std::vector<uint8_t>;

struct DecodeCase {
    const char* name;
    const char* letters;
    std::optional<Bytes> expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecodeProfileBinaryTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeProfileBinaryTest, TwoLettersPerByteLowNibbleFirst)
{
    EXPECT_EQ(DecodeProfileBinary(GetParam().letters), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DecodeProfileBinaryTest,
    ::testing::Values(DecodeCase{"empty", "", Bytes{}},
                      DecodeCase{"nine", "JAAAAAAA", Bytes{9, 0, 0, 0}},
                      DecodeCase{"low_nibble_first", "CDPP", Bytes{0x32, 0xFF}},
                      DecodeCase{"width_50", "CDAAAAAA", Bytes{50, 0, 0, 0}},
                      DecodeCase{"odd_length", "JAA", std::nullopt},
                      DecodeCase{"past_p", "QA", std::nullopt},
                      DecodeCase{"lower_case", "ja", std::nullopt},
                      DecodeCase{"digit", "1A", std::nullopt},
                      DecodeCase{"blank_inside", "JA AA", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct FindCase {
    const char* name;
    std::string ini;
    std::optional<std::string> expected;
};

void PrintTo(const FindCase& c, std::ostream* os)
{
    *os << c.name;
}

class FindProfileStringTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindProfileStringTest, FindsTheEntryOfTheSection)
{
    EXPECT_EQ(FindProfileString(GetParam().ini, "ListCtrls", "1000"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FindProfileStringTest,
    ::testing::Values(
        FindCase{"plain", "[ListCtrls]\n1000=JAAA\n", "JAAA"},
        FindCase{"crlf_and_blanks", "[ListCtrls]\r\n  1000 =  JAAA  \r\n", "JAAA"},
        FindCase{"names_ignore_case", "[LISTCTRLS]\n1000=AB\n", "AB"},
        FindCase{"quoted", "[ListCtrls]\n1000=\"AB\"\n", "AB"},
        FindCase{"bom", "\xEF\xBB\xBF[ListCtrls]\n1000=AB", "AB"},
        FindCase{"other_section_first", "[Other]\n1000=XX\n[ListCtrls]\n1000=AB\n", "AB"},
        FindCase{"entry_in_other_section_only", "[ListCtrls]\n1001=AB\n[Other]\n1000=XX\n", std::nullopt},
        FindCase{"first_entry_wins", "[ListCtrls]\n1000=AB\n1000=CD\n", "AB"},
        FindCase{"first_section_wins", "[ListCtrls]\n1001=AB\n[ListCtrls]\n1000=CD\n", std::nullopt},
        FindCase{"comment", "[ListCtrls]\n;1000=AB\n", std::nullopt},
        FindCase{"entry_before_any_section", "1000=AB\n[ListCtrls]\n", std::nullopt},
        FindCase{"no_equals", "[ListCtrls]\n1000\n", std::nullopt},
        FindCase{"empty_value", "[ListCtrls]\n1000=\n", ""},
        // A header without its ']' is skipped: the entry after it is outside any section.
        FindCase{"unclosed_header", "[ListCtrls\n1000=AB\n", std::nullopt},
        FindCase{"unclosed_header_keeps_the_section_before", "[ListCtrls]\n[Other\n1000=AB\n", "AB"},
        FindCase{"semicolon_inside_the_value", "[ListCtrls]\n1000=AB ;CD\n", "AB ;CD"},
        FindCase{"stray_line_before_the_entry", "[ListCtrls]\nthis line is a note\n1000=AB\n", "AB"},
        FindCase{"line_over_the_bound_alone_is_lost",
                 "[ListCtrls]\n1001=" + std::string(kMaxIniLineBytes, 'A') + "\n1000=AB\n", "AB"},
        FindCase{"empty_text", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik

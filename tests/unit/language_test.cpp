// The language choice, the placeholders, and the catalogue this build made.
#include "platform/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik {
namespace {

struct ChoiceCase {
    LanguageSources sources;
    Language expected;
};

TEST(Language, ChoiceGoesSettingThenVariableThenLocale)
{
    const Language zh = Language::kChinese, en = Language::kEnglish;
    const ChoiceCase cases[] = {
        {{}, zh},
        {{.lang = "C"}, zh},
        {{.lang = "POSIX"}, zh},
        {{.lang = "C.UTF-8"}, zh},
        {{.lang = "zh_CN.UTF-8"}, zh},
        {{.lang = "de_DE.UTF-8"}, zh},
        {{.lang = "en_US.UTF-8"}, en},
        {{.lang = "en"}, en},
        {{.lcMessages = "en_GB.UTF-8", .lang = "zh_CN.UTF-8"}, en},
        {{.lcMessages = "C", .lang = "en_US.UTF-8"}, zh},
        {{.lcAll = "C", .lcMessages = "en_GB.UTF-8", .lang = "en_US.UTF-8"}, zh},
        {{.lcAll = "en_AU.UTF-8", .lang = "C"}, en},
        {{.variable = "en", .lang = "C"}, en},
        {{.variable = "zh", .lcAll = "en_US.UTF-8"}, zh},
        {{.variable = "fr", .lang = "en_US.UTF-8"}, en},
        {{.variable = "EN", .lang = "C"}, zh},
        {{.setting = "zh", .variable = "en", .lang = "en_US.UTF-8"}, zh},
        {{.setting = "en", .variable = "zh", .lang = "C"}, en},
        {{.setting = "english", .variable = "zh"}, zh},
        {{.setting = "", .variable = "", .lang = "en_US"}, en},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(std::string(c.sources.setting) + "|" + std::string(c.sources.variable) + "|" +
                     std::string(c.sources.lcAll) + "|" + std::string(c.sources.lcMessages) + "|" +
                     std::string(c.sources.lang));
        EXPECT_EQ(ChooseLanguage(c.sources), c.expected);
    }
}

TEST(Language, PlaceholdersAreFilledOnceInAnyOrder)
{
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"%1 超过 %2 字节", "设备ID 超过 64 字节"},
        {"%2 then %1", "64 then 设备ID"},
        {"100% %1", "100% 设备ID"},
        {"%3 stays, %% too", "%3 stays, %% too"},
        {"ends in %", "ends in %"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillText(c.text, {"设备ID", "64"}), c.expected) << c.text;
    // An argument's own %1 is not filled again.
    EXPECT_EQ(FillText("[%1] [%2]", {"%2", "x"}), "[%2] [x]");
}

// Beside the program and under the prefix it was built for; never in a folder of
// the build, which the installed program would go on reading.
TEST(Language, CatalogueIsLookedForBesideTheProgramAndUnderThePrefixOnly)
{
    EXPECT_EQ(CatalogueFolders("/opt/trelvik/bin/trelvik-cli"),
              (std::vector<std::string>{"/opt/trelvik/share/locale", TRELVIK_TEST_INSTALL_LOCALE_DIR}));
    EXPECT_EQ(CatalogueFolders(""), std::vector<std::string>{TRELVIK_TEST_INSTALL_LOCALE_DIR});
}

// Under the C locale too, as a program started with no locale at all would be.
TEST(Language, EnglishComesFromTheBuildsCatalogue)
{
    ASSERT_TRUE(UseLanguage(Language::kEnglish));
    EXPECT_EQ(CurrentLanguage(), Language::kEnglish);
    EXPECT_STREQ(Tr("搜索"), "Search");
    EXPECT_EQ(Tr(std::string_view("IP地址可用")), "The IP address is free");
    EXPECT_EQ(FillText(Tr("%1 超过 %2 字节"), {Tr("设备ID"), "64"}), "Device ID exceeds 64 bytes");
    EXPECT_STREQ(Tr("a text no catalogue has"), "a text no catalogue has");
    EXPECT_STREQ(Tr(""), "");

    ASSERT_TRUE(UseLanguage(Language::kChinese));
    EXPECT_STREQ(Tr("搜索"), "搜索");
}

} // namespace
} // namespace trelvik

#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(CodePageConverter, GbkBothWays)
{
    CodePageConverter gbk("GBK");
    EXPECT_EQ(gbk.CodePage(), "GBK");
    EXPECT_EQ(gbk.ToUtf8("\xC9\xE3\xCF\xF1"), "摄像");
    std::string bytes;
    ASSERT_TRUE(gbk.FromUtf8("摄像", bytes));
    EXPECT_EQ(bytes, "\xC9\xE3\xCF\xF1");
    EXPECT_FALSE(gbk.FromUtf8("\xF0\x9F\x98\x80", bytes)) << "an emoji has no GBK form";
}

TEST(CodePageConverter, CutMultiByteCharacterAtEndIsReplaced)
{
    CodePageConverter gbk("GBK");
    EXPECT_EQ(gbk.ToUtf8("A\xC9"), "A\xEF\xBF\xBD");
}

TEST(CodePageConverter, UnknownCodePageFallsBackToUtf8)
{
    CodePageConverter bogus("NO-SUCH-CODEPAGE-42");
    EXPECT_EQ(bogus.ToUtf8("abc"), "abc");
}

} // namespace
} // namespace trelvik

TEST(CodePageConverter, EachBadByteBecomesOneReplacement)
{
    struct Case {
        const char* codePage;
        std::string_view bytes;
        std::string_view utf8;
    };
    const Case cases[] = {
        {"UTF-8", "a\xFF\xFE" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
        {"UTF-8", "\xE6\x91" "x", "\xEF\xBF\xBD\xEF\xBF\xBD" "x"}, // a three-byte character cut after two
        {"GBK", "\xC9\xE3\xC9", "摄\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + std::string(c.bytes));
        EXPECT_EQ(trelvik::CodePageConverter(c.codePage).ToUtf8(c.bytes), c.utf8);
    }
}

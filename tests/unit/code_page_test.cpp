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

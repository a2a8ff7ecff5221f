// The firmware package's path: held whole in the device code page within the
// buffer, or refused with the reason.
#include "platform/language.h"
#include "upgrade/package_path.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvik {
namespace {

std::string Repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::string kCjk = "升";

TEST(PackagePathTest, StoredWholeInTheCodePageOrRefused)
{
    struct Case {
        const char* name;
        const char* codePage;
        std::string path;
        PackagePathProblem problem;
        std::size_t bytes; // stored, when kept
    };
    const Case cases[] = {
        {"ascii 199 bytes", "UTF-8", "/" + std::string(198, 'a'), PackagePathProblem::kNone, 199},
        {"ascii 200 bytes", "UTF-8", "/" + std::string(199, 'a'), PackagePathProblem::kTooLong, 0},
        {"gbk 199 bytes", "GBK", "/" + Repeated(kCjk, 99), PackagePathProblem::kNone, 199},
        {"gbk 200 bytes", "GBK", "/a" + Repeated(kCjk, 99), PackagePathProblem::kTooLong, 0},
        {"utf-8 counts its own bytes", "UTF-8", "/" + Repeated(kCjk, 67), PackagePathProblem::kTooLong, 0},
        {"not in latin-1", "ISO-8859-1", "/home/升级.package", PackagePathProblem::kNotInCodePage, 0},
        {"not in gbk", "GBK", "/home/\xF0\x9F\x98\x80.package", PackagePathProblem::kNotInCodePage, 0},
        {"a zero would cut it", "UTF-8", std::string("/home/a\0b.package", 17), PackagePathProblem::kNotInCodePage, 0},
        {"latin-1 one byte each", "ISO-8859-1", "/home/caméra.package", PackagePathProblem::kNone, 20},
    };
    for (const Case& c : cases) {
        CodePageConverter codec(c.codePage);
        std::string bytes = "earlier";
        EXPECT_EQ(EncodePackagePath(c.path, codec, bytes), c.problem) << c.name;
        EXPECT_EQ(bytes.size(), c.bytes) << c.name << ": never cut, nothing left over";
        if (c.problem == PackagePathProblem::kNone) {
            EXPECT_EQ(codec.ToUtf8(bytes), c.path) << c.name;
            EXPECT_EQ(PackageFilePath(bytes, codec), std::filesystem::path(std::u8string(c.path.begin(), c.path.end())))
                << c.name;
        }
    }
    EXPECT_EQ(PackageFilePath("", CodePageConverter("GBK")), std::filesystem::path());
}

TEST(PackagePathTest, MessagesNameTheCodePageAndTheLimit)
{
    ASSERT_TRUE(UseLanguage(Language::kChinese));
    EXPECT_EQ(PackagePathMessage(PackagePathProblem::kNone, "GBK"), "");
    EXPECT_EQ(PackagePathMessage(PackagePathProblem::kNotInCodePage, "GBK"),
              "升级文件路径中有设备代码页（GBK）无法表示的字符，请重命名后重新选择 ！ ");
    EXPECT_EQ(PackagePathMessage(PackagePathProblem::kTooLong, "GBK"),
              "升级文件路径过长（最多 199 字节），请把文件移到较短的路径后重新选择 ！ ");
}

TEST(PackagePathTest, TheFilterTextNamesItsPatterns)
{
    std::string filter = kPackageFileFilter;
    for (const char* pattern : kPackageFilePatterns)
        EXPECT_NE(filter.find(pattern), std::string::npos) << pattern;
}

} // namespace
} // namespace trelvik

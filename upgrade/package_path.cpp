#include "upgrade/package_path.h"

#include "platform/language.h"

namespace trelvik {

PackagePathProblem EncodePackagePath(std::string_view utf8Path, const CodePageConverter& codec, std::string& bytes)
{
    bytes.clear();
    std::string encoded;
    // A zero would end the path early in the buffer: the rest would be lost.
    if (!codec.FromUtf8(utf8Path, encoded) || encoded.find('\0') != std::string::npos)
        return PackagePathProblem::kNotInCodePage;
    if (encoded.size() >= kPackagePathBytes)
        return PackagePathProblem::kTooLong;
    bytes = std::move(encoded);
    return PackagePathProblem::kNone;
}

std::string PackagePathMessage(PackagePathProblem problem, std::string_view codePage)
{
    switch (problem) {
    case PackagePathProblem::kNone:
        break;
    case PackagePathProblem::kNotInCodePage:
        return FillText(Tr("升级文件路径中有设备代码页（%1）无法表示的字符，请重命名后重新选择 ！ "), {codePage});
    case PackagePathProblem::kTooLong:
        return FillText(Tr("升级文件路径过长（最多 %1 字节），请把文件移到较短的路径后重新选择 ！ "),
                        {std::to_string(kPackagePathBytes - 1)});
    }
    return {};
}

std::filesystem::path PackageFilePath(std::string_view bytes, const CodePageConverter& codec)
{
    if (bytes.empty())
        return {};
    std::string utf8 = codec.ToUtf8(bytes);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace trelvik

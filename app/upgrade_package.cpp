#include "app/upgrade_package.h"

#include "app/dialog_text.h"
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <cstring>
#include <string>

namespace trelvik {

char m_szFilePath[kFilePathBytes] = {};

void ConfigurePackageFileDialog(QFileDialog& dialog)
{
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(QDir::homePath());
    // Qt splits a filter's patterns at blanks, not at ';': the patterns go in a
    // last pair of brackets, and hiding that pair leaves the filter's own text.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(QString::fromUtf8(kPackageFileFilter) + QStringLiteral(" (*.package *.PKG)"));
}

void ClearPackagePath()
{
    std::memset(m_szFilePath, 0, sizeof m_szFilePath);
}

PackagePathProblem StorePackagePath(const QString& path, const CodePageConverter& codec)
{
    ClearPackagePath();
    std::string bytes;
    if (!codec.FromUtf8(path.toStdString(), bytes) || bytes.find('\0') != std::string::npos)
        return PackagePathProblem::kNotInCodePage;
    if (bytes.size() >= kFilePathBytes)
        return PackagePathProblem::kTooLong;
    std::memcpy(m_szFilePath, bytes.data(), bytes.size());
    return PackagePathProblem::kNone;
}

QString PackagePathProblemMessage(PackagePathProblem problem, const CodePageConverter& codec)
{
    switch (problem) {
    case PackagePathProblem::kNone:
        break;
    case PackagePathProblem::kNotInCodePage:
        return TrText("升级文件路径中有设备代码页（%1）无法表示的字符，请重命名后重新选择 ！ ")
            .arg(QString::fromStdString(codec.CodePage()));
    case PackagePathProblem::kTooLong:
        return TrText("升级文件路径过长（最多 %1 字节），请把文件移到较短的路径后重新选择 ！ ")
            .arg(kFilePathBytes - 1);
    }
    return {};
}

std::filesystem::path StoredPackagePath(const CodePageConverter& codec)
{
    std::string_view bytes(m_szFilePath, ::strnlen(m_szFilePath, kFilePathBytes));
    if (bytes.empty())
        return {};
    QByteArray local = QFile::encodeName(QString::fromStdString(codec.ToUtf8(bytes)));
    return std::filesystem::path(local.toStdString());
}

} // namespace trelvik

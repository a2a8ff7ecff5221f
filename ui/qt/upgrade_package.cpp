/*
 * Sets up the dialog that picks an upgrade package and keeps the chosen path in one program-wide
 * byte buffer. StorePackagePath encodes the path into the buffer and StoredPackagePath decodes it
 * again, so both need a codec for the same code page.
 */
#include "ui/qt/upgrade_package.h"

#include "ui/qt/dialog_text.h"
#include <QDir>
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
    QStringList patterns;
    for (const char* pattern : kPackageFilePatterns)
        patterns << QString::fromUtf8(pattern);
    dialog.setNameFilter(QString::fromUtf8(kPackageFileFilter) + QStringLiteral(" (") + patterns.join(u' ') +
                         QStringLiteral(")"));
}

void ClearPackagePath()
{
    std::memset(m_szFilePath, 0, sizeof m_szFilePath);
}

PackagePathProblem StorePackagePath(const QString& path, const CodePageConverter& codec)
{
    ClearPackagePath();
    std::string bytes;
    PackagePathProblem problem = EncodePackagePath(path.toStdString(), codec, bytes);
    // Only the path's own bytes are copied; the zero after them comes from the clearing above,
    // which therefore has to stay first.
    std::memcpy(m_szFilePath, bytes.data(), bytes.size());
    return problem;
}

QString PackagePathProblemMessage(PackagePathProblem problem, const CodePageConverter& codec)
{
    return Text(PackagePathMessage(problem, codec.CodePage()));
}

std::filesystem::path StoredPackagePath(const CodePageConverter& codec)
{
    // The length search stops at the buffer's end, so the read stays inside it even without a
    // zero.
    return PackageFilePath(std::string_view(m_szFilePath, ::strnlen(m_szFilePath, kFilePathBytes)), codec);
}

} // namespace trelvik

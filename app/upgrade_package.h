#pragma once

#include "platform/code_page.h"

#include <QString>

#include <cstddef>
#include <filesystem>

class QFileDialog;

namespace trelvik {

// The chosen package's path as 8-bit text in the device code page, zero-terminated;
// one buffer for the whole program, empty until a package is chosen.
inline constexpr std::size_t kFilePathBytes = 200;
extern char m_szFilePath[kFilePathBytes];

// The one filter of the package chooser, as the user reads it.
inline constexpr const char* kPackageFileFilter = "Updata Files(*.package;*.PKG)";

// Sets up an open dialog for one existing package: the filter above, starting
// in the user's home folder.
void ConfigurePackageFileDialog(QFileDialog& dialog);

enum class PackagePathProblem {
    kNone,
    kNotInCodePage, // a character the device code page has no form for
    kTooLong,       // kFilePathBytes or more in the code page, with the zero
};

// Empties m_szFilePath, then stores `path` in the code page of `codec` unless it
// cannot be held whole; a path is never cut.
PackagePathProblem StorePackagePath(const QString& path, const CodePageConverter& codec);

// Why a path was refused, for the user.
QString PackagePathProblemMessage(PackagePathProblem problem, const CodePageConverter& codec);

void ClearPackagePath();

// The stored path as the file system names it; empty when none is stored.
std::filesystem::path StoredPackagePath(const CodePageConverter& codec);

} // namespace trelvik

#pragma once

#include "upgrade/package_path.h"

#include <QString>

#include <cstddef>
#include <filesystem>

class QFileDialog;

namespace trelvik {

// The chosen package's path as 8-bit text in the device code page, zero-terminated;
// one buffer for the whole program, empty until a package is chosen.
inline constexpr std::size_t kFilePathBytes = kPackagePathBytes;
extern char m_szFilePath[kFilePathBytes];

// Sets up an open dialog for one existing package: the package filter, starting
// in the user's home folder.
void ConfigurePackageFileDialog(QFileDialog& dialog);

// Empties m_szFilePath, then stores `path` in the code page of `codec` unless it
// cannot be held whole; a path is never cut.
PackagePathProblem StorePackagePath(const QString& path, const CodePageConverter& codec);

// Why a path was refused, for the user.
QString PackagePathProblemMessage(PackagePathProblem problem, const CodePageConverter& codec);

void ClearPackagePath();

// The stored path as the file system names it; empty when none is stored.
std::filesystem::path StoredPackagePath(const CodePageConverter& codec);

} // namespace trelvik

#pragma once
// The chosen firmware package's path: kept as 8-bit text in the device code page
// in a buffer of fixed size, whole or not at all.
#include "platform/code_page.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace trelvik {

// The path buffer's size in bytes, the terminating zero included.
inline constexpr std::size_t kPackagePathBytes = 200;

// The package chooser's one filter, as the user reads it, and its patterns.
inline constexpr const char* kPackageFileFilter = "Updata Files(*.package;*.PKG)";
inline constexpr const char* kPackageFilePatterns[] = {"*.package", "*.PKG"};

enum class PackagePathProblem {
    kNone,
    kNotInCodePage, // a character the device code page has no form for
    kTooLong,       // kPackagePathBytes or more in the code page, with the zero
};

// `utf8Path` in the code page of `codec` into `bytes`, unless it cannot be held
// whole: then `bytes` is empty. A path is never cut, since a cut one names another file.
PackagePathProblem EncodePackagePath(std::string_view utf8Path, const CodePageConverter& codec, std::string& bytes);

// Why a path was refused, for the user, in the language in use; empty for kNone.
std::string PackagePathMessage(PackagePathProblem problem, std::string_view codePage);

// The stored bytes as the file system names the file; empty when none are stored.
std::filesystem::path PackageFilePath(std::string_view bytes, const CodePageConverter& codec);

} // namespace trelvik

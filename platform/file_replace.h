#pragma once
// A file written whole or not at all, for what the user saves over an earlier file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trelvik {

// Replaces the file at `path` with `bytes`. They go to a new file in the same
// folder (so that the rename stays on one file system), every write checked, then
// flushed to the disk and closed, and only then renamed over `path`; an existing
// file's permissions carry over, a symbolic link is followed. On any failure the
// file at `path` is left as it was, the new file is removed and the reason is
// returned, in the language in use; nothing on success.
std::optional<std::string> ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes);

} // namespace trelvik

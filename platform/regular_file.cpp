#include "platform/regular_file.h"

namespace trelvik {

FileContents ReadRegularFile(const std::string& path, std::size_t maxBytes)
{
    BoundedRead read = ReadBoundedFile(path, maxBytes);
    FileContents contents;
    contents.bytes = std::move(read.bytes);
    contents.fault = read.fault;
    // The system's words alone: the caller names the file in its own message.
    std::string_view why = read.error;
    if (why.starts_with(path + ": "))
        why.remove_prefix(path.size() + 2);
    contents.why = std::string(why);
    return contents;
}

} // namespace trelvik

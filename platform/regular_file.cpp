#include "platform/regular_file.h"

#include "platform/bounded_read.h"

namespace trelvik {

FileContents ReadRegularFile(const std::string& path, std::size_t maxBytes)
{
    FileContents contents;
    ReadOnlyFile file;
    if (file.OpenPath(path) != ReadOnlyFile::Open::kOpened) {
        contents.fault = FileReadFault::kOpen;
        contents.why = file.LastErrorText();
        return contents;
    }
    unsigned mode = 0;
    if (!file.IsRegular(mode)) {
        std::string why = file.LastErrorText();
        contents.fault = why.empty() ? FileReadFault::kNotRegular : FileReadFault::kRead;
        contents.why = why;
        return contents;
    }
    // One byte past the bound tells a file that is too large, without reading on.
    std::string& bytes = contents.bytes;
    bytes.resize(maxBytes + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        std::ptrdiff_t n = file.ReadSome(bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            contents.fault = FileReadFault::kRead;
            contents.why = file.LastErrorText();
            bytes.clear();
            return contents;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    if (got > maxBytes) {
        contents.fault = FileReadFault::kTooLarge;
        bytes.clear();
    }
    return contents;
}

} // namespace trelvik

#include "platform/bounded_read.h"

namespace trelvik {

BoundedRead ReadBoundedFile(const std::string& path, std::size_t maxBytes)
{
    BoundedRead read;
    ReadOnlyFile file;
    ReadOnlyFile::Open opened = file.OpenPath(path);
    if (opened != ReadOnlyFile::Open::kOpened) {
        read.status = opened == ReadOnlyFile::Open::kMissing ? BoundedReadStatus::kMissing : BoundedReadStatus::kFailed;
        read.fault = BoundedReadFault::kOpen;
        read.error = path + ": " + file.LastErrorText();
        return read;
    }
    read.status = BoundedReadStatus::kFailed;
    if (!file.IsRegular(read.mode)) {
        std::string why = file.LastErrorText();
        read.fault = why.empty() ? BoundedReadFault::kNotRegular : BoundedReadFault::kRead;
        read.error = path + ": " + (why.empty() ? "not a regular file" : why);
        return read;
    }
    // One byte past the bound tells a file that is too large.
    std::string& text = read.bytes;
    text.resize(maxBytes + 1);
    std::size_t got = 0;
    while (got < text.size()) {
        std::ptrdiff_t n = file.ReadSome(text.data() + got, text.size() - got);
        if (n < 0) {
            read.fault = BoundedReadFault::kRead;
            read.error = path + ": " + file.LastErrorText();
            text.clear();
            return read;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (got > maxBytes) {
        read.fault = BoundedReadFault::kTooLarge;
        read.error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
        text.clear();
        return read;
    }
    read.status = BoundedReadStatus::kRead;
    return read;
}

} // namespace trelvik

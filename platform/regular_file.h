#pragma once
// A file the user chose, read whole only when it is a plain file: a FIFO, a device
// or a folder is refused at once, so that no reader ever waits on a writer.
#include <cstddef>
#include <string>

namespace trelvik {

enum class FileReadFault {
    kNone,
    kOpen,       // it could not be opened (`why` says why)
    kNotRegular, // a FIFO, a device, a socket or a folder: not read
    kTooLarge,   // more than the bound given
    kRead,       // a read failed (`why` says why)
};

struct FileContents {
    std::string bytes;
    FileReadFault fault = FileReadFault::kNone;
    std::string why; // the system's words for kOpen and kRead
};

// Reads the file at `path` (UTF-8) when it is a regular file of at most `maxBytes`.
// It is opened without waiting (no FIFO's writer, no terminal is waited for) and
// its type is checked on the open handle before any byte is read.
FileContents ReadRegularFile(const std::string& path, std::size_t maxBytes);

} // namespace trelvik

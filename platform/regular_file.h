#pragma once
// A file the user chose, read whole only when it is a plain file: a FIFO, a device
// or a folder is refused at once, so that no reader ever waits on a writer.
#include "platform/bounded_read.h"

#include <cstddef>
#include <string>

namespace trelvik {

// kOpen and kRead come with the system's words in `why`; kNotRegular is a FIFO,
// a device, a socket or a folder, never read; kTooLarge is over the bound given.
using FileReadFault = BoundedReadFault;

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

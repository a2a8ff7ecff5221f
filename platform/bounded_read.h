#pragma once

// Reading a small file whole, with a bound on its size: written once
// (bounded_read.cpp) over the side's file primitives (bounded_read_posix.cpp,
// bounded_read_win32.cpp).

#include <cstddef>
#include <cstdint>
#include <string>

namespace trelvik {

enum class BoundedReadStatus {
    kRead,    // opened and read whole; `bytes` holds it
    kMissing, // no such file (or folder on the way)
    kFailed,  // there, but not a regular file, unreadable or too large; `error` says which
};

// Why a read failed, for callers that word each case themselves.
enum class BoundedReadFault { kNone, kOpen, kNotRegular, kTooLarge, kRead };

struct BoundedRead {
    BoundedReadStatus status = BoundedReadStatus::kMissing;
    BoundedReadFault fault = BoundedReadFault::kNone;
    std::string bytes;
    std::string error; // for kFailed and kMissing: "PATH: why"
    unsigned mode = 0; // permission bits of the file read (0 where the system keeps none)
};

// Opens `path` once, without blocking and only as a regular file (a FIFO or a
// device is refused after the open, on the open file), and reads at most
// `maxBytes`; a longer file fails.
BoundedRead ReadBoundedFile(const std::string& path, std::size_t maxBytes);

// The side's primitives under ReadBoundedFile.
class ReadOnlyFile {
public:
    enum class Open { kOpened, kMissing, kFailed };

    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens without blocking (a FIFO in the file's place cannot hold the open).
    Open OpenPath(const std::string& path);
    // Whether the open file is a regular one, with its permission bits; false
    // with LastErrorText() empty when it is another kind, set when it cannot be told.
    bool IsRegular(unsigned& mode);
    // One read: bytes read, 0 at the end, -1 on failure; an interruption is retried.
    std::ptrdiff_t ReadSome(char* buffer, std::size_t size);
    // The system's words for the last failure of a call above.
    std::string LastErrorText() const;

private:
    // The side's own handle, held pointer-wide: a file descriptor or a HANDLE.
    std::intptr_t m_handle = -1;
    unsigned long m_error = 0;
};

} // namespace trelvik

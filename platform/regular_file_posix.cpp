#include "platform/regular_file.h"

#include "platform/system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvik {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

FileContents ReadRegularFile(const std::string& path, std::size_t maxBytes)
{
    FileContents contents;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for its writer.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) {
        contents.fault = FileReadFault::kOpen;
        contents.why = SystemErrorText(errno);
        return contents;
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        contents.fault = FileReadFault::kRead;
        contents.why = SystemErrorText(errno);
        return contents;
    }
    if (!S_ISREG(status.st_mode)) {
        contents.fault = FileReadFault::kNotRegular;
        return contents;
    }
    if (static_cast<unsigned long long>(status.st_size) > maxBytes) {
        contents.fault = FileReadFault::kTooLarge;
        return contents;
    }
    contents.bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t have = 0;
    // A file that grows while it is read is read up to the bound and one byte more.
    for (;;) {
        if (have == contents.bytes.size()) {
            if (have > maxBytes)
                break;
            contents.bytes.resize(have + 1);
        }
        ssize_t n = ::read(file.Get(), contents.bytes.data() + have, contents.bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            contents.bytes.clear();
            contents.fault = FileReadFault::kRead;
            contents.why = SystemErrorText(errno);
            return contents;
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    contents.bytes.resize(have);
    if (have > maxBytes) {
        contents.bytes.clear();
        contents.fault = FileReadFault::kTooLarge;
    }
    return contents;
}

} // namespace trelvik

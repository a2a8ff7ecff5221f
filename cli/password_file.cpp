#include "cli/password_file.h"
#include "cli/read_only_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace trelvik::cli {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

bool IsFileOrFifo(const struct stat& info)
{
    return S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode);
}

std::string TooLong()
{
    return "password file too long (its first line may hold at most " + std::to_string(kMaxPasswordLine) +
           " bytes)";
}

// Reads up to the first line end, but never more than the longest line and its
// CR LF, so that an endless source ends the read as soon as the line is too long.
bool ReadFirstLine(int fd, const std::string& name, std::string& password, std::string& error)
{
    constexpr std::size_t kMostRead = kMaxPasswordLine + 2;
    std::string data;
    bool ended = false;
    while (data.find('\n') == std::string::npos && data.size() < kMostRead) {
        char chunk[512];
        ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, kMostRead - data.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            ended = true;
            break;
        }
        data.append(chunk, static_cast<std::size_t>(got));
    }
    std::size_t end = data.find('\n');
    if (end == std::string::npos && ended && data.empty()) {
        error = "no password line in " + name;
        return false;
    }
    std::string line = data.substr(0, end);
    if (line.ends_with('\r'))
        line.pop_back();
    if (line.size() > kMaxPasswordLine || (end == std::string::npos && !ended)) {
        error = TooLong();
        return false;
    }
    password = std::move(line);
    return true;
}

} // namespace

bool ReadPasswordLine(const std::string& file, std::string& password, std::string& error)
{
    if (file == "-")
        return ReadFirstLine(STDIN_FILENO, "standard input", password, error);

    // Looked at before opening, since opening a device may already act on it.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        error = "cannot read " + file + ": " + std::strerror(errno);
        return false;
    }
    if (!IsFileOrFifo(info)) {
        error = "cannot read " + file + ": not a regular file or FIFO";
        return false;
    }
    FileDescriptor opened(OpenReadOnly(file));
    if (opened.Get() < 0) {
        error = "cannot read " + file + ": " + std::strerror(errno);
        return false;
    }
    // The name may have been pointed elsewhere in between.
    if (::fstat(opened.Get(), &info) != 0 || !IsFileOrFifo(info)) {
        error = "cannot read " + file + ": not a regular file or FIFO";
        return false;
    }
    return ReadFirstLine(opened.Get(), file, password, error);
}

} // namespace trelvik::cli

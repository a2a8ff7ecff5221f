#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace trelvik {

IniFile ReadIniFile(const std::string& path, std::size_t maxBytes, std::size_t maxLineBytes)
{
    IniFile file;
    // Non-blocking, so that a FIFO put in the file's place cannot hold us at the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        int error = errno;
        file.status = error == ENOENT || error == ENOTDIR ? IniFileStatus::kMissing : IniFileStatus::kFailed;
        file.error = path + ": " + std::strerror(error);
        return file;
    }
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) != 0) {
        file.error = path + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        file.error = path + ": not a regular file";
    } else {
        file.mode = st.st_mode & 07777;
        text.resize(maxBytes + 1);
        std::size_t got = 0;
        while (got < text.size()) {
            ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                file.error = path + ": " + std::strerror(errno);
                break;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
        if (file.error.empty() && got > maxBytes)
            file.error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
    }
    ::close(fd);
    if (!file.error.empty()) {
        file.status = IniFileStatus::kFailed;
        return file;
    }
    file.status = IniFileStatus::kRead;
    file.document = IniDocument::Parse(text, maxLineBytes);
    for (const IniSkippedLine& skipped : file.document.SkippedLines())
        std::fprintf(stderr, "%s:%zu: line skipped: %s\n", path.c_str(), skipped.line, skipped.reason.c_str());
    return file;
}

} // namespace trelvik

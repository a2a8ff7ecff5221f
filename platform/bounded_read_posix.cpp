#include "platform/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trelvik {

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

ReadOnlyFile::Open ReadOnlyFile::OpenPath(const std::string& path)
{
    m_handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_handle >= 0)
        return Open::kOpened;
    m_error = static_cast<unsigned long>(errno);
    return m_error == ENOENT || m_error == ENOTDIR ? Open::kMissing : Open::kFailed;
}

bool ReadOnlyFile::IsRegular(unsigned& mode)
{
    struct stat st {};
    if (::fstat(static_cast<int>(m_handle), &st) != 0) {
        m_error = static_cast<unsigned long>(errno);
        return false;
    }
    m_error = 0;
    mode = st.st_mode & 07777;
    return S_ISREG(st.st_mode);
}

std::ptrdiff_t ReadOnlyFile::ReadSome(char* buffer, std::size_t size)
{
    for (;;) {
        ssize_t n = ::read(static_cast<int>(m_handle), buffer, size);
        if (n >= 0 || errno != EINTR) {
            m_error = n < 0 ? static_cast<unsigned long>(errno) : 0;
            return n;
        }
    }
}

std::string ReadOnlyFile::LastErrorText() const
{
    return m_error ? std::strerror(static_cast<int>(m_error)) : "";
}

} // namespace trelvik

#include "platform/bounded_read.h"

#include "platform/winsock_win32.h"

#include <algorithm>

namespace trelvik {

namespace {

HANDLE AsHandle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

ReadOnlyFile::~ReadOnlyFile()
{
    if (AsHandle(m_handle) != INVALID_HANDLE_VALUE)
        ::CloseHandle(AsHandle(m_handle));
}

ReadOnlyFile::Open ReadOnlyFile::OpenPath(const std::string& path)
{
    // A named pipe in the file's place is refused after the open, by its type.
    HANDLE handle = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    if (handle != INVALID_HANDLE_VALUE)
        return Open::kOpened;
    m_error = ::GetLastError();
    return m_error == ERROR_FILE_NOT_FOUND || m_error == ERROR_PATH_NOT_FOUND ? Open::kMissing : Open::kFailed;
}

bool ReadOnlyFile::IsRegular(unsigned& mode)
{
    // The mode bits say nothing on Windows.
    mode = 0;
    m_error = 0;
    return ::GetFileType(AsHandle(m_handle)) == FILE_TYPE_DISK;
}

std::ptrdiff_t ReadOnlyFile::ReadSome(char* buffer, std::size_t size)
{
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    if (!::ReadFile(AsHandle(m_handle), buffer, want, &n, nullptr)) {
        m_error = ::GetLastError();
        return -1;
    }
    m_error = 0;
    return static_cast<std::ptrdiff_t>(n);
}

std::string ReadOnlyFile::LastErrorText() const
{
    return m_error ? SystemMessage(static_cast<DWORD>(m_error)) : "";
}

} // namespace trelvik

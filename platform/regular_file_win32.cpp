#include "platform/regular_file.h"

#include "platform/winsock_win32.h"

#include <windows.h>

#include <algorithm>

namespace trelvik {

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace

FileContents ReadRegularFile(const std::string& path, std::size_t maxBytes)
{
    FileContents contents;
    // A named pipe's server may keep a reader waiting: only files on a disk are read.
    FileHandle file(::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        contents.fault = FileReadFault::kOpen;
        contents.why = SystemMessage(::GetLastError());
        return contents;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        contents.fault = FileReadFault::kNotRegular;
        return contents;
    }
    LARGE_INTEGER size{};
    size.LowPart = info.nFileSizeLow;
    size.HighPart = static_cast<LONG>(info.nFileSizeHigh);
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        contents.fault = FileReadFault::kTooLarge;
        return contents;
    }
    std::size_t have = 0;
    contents.bytes.resize(static_cast<std::size_t>(size.QuadPart));
    for (;;) {
        if (have == contents.bytes.size()) {
            if (have > maxBytes)
                break;
            contents.bytes.resize(have + 1);
        }
        DWORD n = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(contents.bytes.size() - have, 1u << 20));
        if (!::ReadFile(file.Get(), contents.bytes.data() + have, want, &n, nullptr)) {
            contents.bytes.clear();
            contents.fault = FileReadFault::kRead;
            contents.why = SystemMessage(::GetLastError());
            return contents;
        }
        if (n == 0)
            break;
        have += n;
    }
    contents.bytes.resize(have);
    if (have > maxBytes) {
        contents.bytes.clear();
        contents.fault = FileReadFault::kTooLarge;
    }
    return contents;
}

} // namespace trelvik

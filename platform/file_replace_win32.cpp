#include "platform/file_replace.h"

#include "platform/language.h"
#include "platform/winsock_win32.h"

#include <windows.h>

#include <random>

namespace trelvik {

namespace {

// Names tried for the new file before giving up: each is taken only if no file has it.
constexpr int kNameAttempts = 100;

std::string Why(const char* step, DWORD error)
{
    return FillText(Tr("%1：%2"), {Tr(step), SystemMessage(error)});
}

// The new file, closed and removed unless it was renamed into place.
class NewFile {
public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile()
    {
        Close();
        if (!m_path.empty())
            ::DeleteFileW(m_path.c_str());
    }

    // Creates a file beside `target` that no one else has; the system's error on failure.
    DWORD Create(const std::filesystem::path& target)
    {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::filesystem::path name = target;
            name.replace_filename(L"." + target.filename().wstring() + L"." +
                                  std::to_wstring(random() % 1000000000) + L".part");
            HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                m_file = file;
                m_path = name.wstring();
                return ERROR_SUCCESS;
            }
            if (DWORD error = ::GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return error;
        }
        return ERROR_FILE_EXISTS;
    }

    DWORD WriteAll(std::string_view bytes)
    {
        while (!bytes.empty()) {
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
            DWORD written = 0;
            if (!::WriteFile(m_file, bytes.data(), chunk, &written, nullptr))
                return ::GetLastError();
            bytes.remove_prefix(written);
        }
        return ERROR_SUCCESS;
    }

    HANDLE Handle() const { return m_file; }
    const std::wstring& Path() const { return m_path; }
    bool Close()
    {
        bool closed = m_file == INVALID_HANDLE_VALUE || ::CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        return closed;
    }
    void Renamed() { m_path.clear(); }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::wstring m_path;
};

} // namespace

std::optional<std::string> ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes)
{
    NewFile file;
    if (DWORD failed = file.Create(path))
        return Why(TrNoop("无法创建临时文件"), failed);
    if (DWORD failed = file.WriteAll(bytes))
        return Why(TrNoop("写入失败"), failed);
    if (!::FlushFileBuffers(file.Handle()))
        return Why(TrNoop("写入磁盘失败"), ::GetLastError());
    if (!file.Close())
        return Why(TrNoop("写入磁盘失败"), ::GetLastError());
    // An existing file keeps its attributes and security; a new one is moved into place.
    std::wstring target = path.wstring();
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    // A folder is never replaced by a file, whatever the system's rename would do.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Why(TrNoop("无法替换原文件"), ERROR_ACCESS_DENIED);
    bool replaced = attributes != INVALID_FILE_ATTRIBUTES
                        ? ::ReplaceFileW(target.c_str(), file.Path().c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                        : ::MoveFileExW(file.Path().c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!replaced)
        return Why(TrNoop("无法替换原文件"), ::GetLastError());
    file.Renamed();
    return std::nullopt;
}

} // namespace trelvik

#include "platform/ini_file.h"

#include "platform/winsock_win32.h"

#include <cstdio>

namespace trelvik {

IniFile ReadIniFile(const std::string& path, std::size_t maxBytes, std::size_t maxLineBytes)
{
    IniFile file;
    HANDLE handle = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        file.status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? IniFileStatus::kMissing
                                                                                       : IniFileStatus::kFailed;
        file.error = path + ": " + SystemMessage(error);
        return file;
    }
    std::string text;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        file.error = path + ": not a regular file";
    } else {
        text.resize(maxBytes + 1);
        std::size_t got = 0;
        while (got < text.size()) {
            DWORD n = 0;
            DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - got, 1 << 30));
            if (!::ReadFile(handle, text.data() + got, want, &n, nullptr)) {
                file.error = path + ": " + SystemMessage(::GetLastError());
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        text.resize(got);
        if (file.error.empty() && got > maxBytes)
            file.error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
    }
    ::CloseHandle(handle);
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

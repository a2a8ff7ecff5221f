#include "platform/settings.h"
#include "platform/settings_files.h"

#include "platform/winsock_win32.h"

#include <shlobj.h>

#include <algorithm>
#include <filesystem>

namespace trelvik {

namespace {

// %APPDATA%, from the shell rather than the variable, which a caller may have unset.
std::filesystem::path RoamingAppData()
{
    PWSTR folder = nullptr;
    std::filesystem::path result;
    if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK)
        result = folder;
    ::CoTaskMemFree(folder);
    if (result.empty())
        if (const wchar_t* variable = ::_wgetenv(L"APPDATA"))
            result = variable;
    return result.empty() ? std::filesystem::path(L".") : result;
}

} // namespace

std::vector<std::string> EnvironmentForChildren()
{
    std::vector<std::string> environment;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry && *entry; entry += std::wcslen(entry) + 1) {
        std::string text = Utf8FromWide(entry);
        // Entries such as "=C:=C:\..." name a drive's folder; their name starts after the first "=".
        std::string_view name = std::string_view(text).substr(0, text.find('=', 1));
        bool secret = std::any_of(kSecretEnvironmentVariables.begin(), kSecretEnvironmentVariables.end(),
                                  [&](const char* variable) { return _stricmp(std::string(name).c_str(), variable) == 0; });
        if (!secret)
            environment.push_back(std::move(text));
    }
    if (block)
        ::FreeEnvironmentStringsW(block);
    return environment;
}

std::string SettingsPath()
{
    return Utf8FromWide((RoamingAppData() / L"trelvik" / L"trelvik.conf").wstring());
}

bool WriteOwnerOnlyFile(const std::string& file, std::string_view text)
{
    // The folder under %APPDATA% is the user's own: its default access list keeps others out.
    std::filesystem::path path = WideFromUtf8(file);
    std::error_code ignored;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ignored);
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    ok = ::CloseHandle(handle) && ok;
    return ok;
}

// The file's mode bits say nothing on Windows (every file reads as 0666), and its
// access list is not checked: no warning rather than a wrong one.
bool OthersMayRead(const IniFile&)
{
    return false;
}

} // namespace trelvik

#include "platform/open_url.h"

#include "platform/settings.h"
#include "platform/winsock_win32.h"

#include <shellapi.h>

namespace trelvik {

bool OpenUrl(const std::string& url, std::string& error)
{
    if (url.empty() || url.front() == '-') {
        error = "not an address: " + url;
        return false;
    }
    // ShellExecuteExW hands the browser this process's environment; the device
    // login leaves it first, as EnvironmentForChildren() leaves it out on Linux.
    for (const char* variable : kSecretEnvironmentVariables)
        ::SetEnvironmentVariableW(WideFromUtf8(variable).c_str(), nullptr);
    std::wstring target = WideFromUtf8(url);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) {
        error = "cannot open " + url + ": " + SystemMessage(::GetLastError());
        return false;
    }
    return true;
}

} // namespace trelvik

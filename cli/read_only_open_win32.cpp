#include "cli/read_only_open.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace trelvik::cli {

int OpenReadOnly(const std::string& file)
{
    int n = ::MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), wide.data(), n);
    // Binary: the line end is read as it is, CR LF included.
    return ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

} // namespace trelvik::cli

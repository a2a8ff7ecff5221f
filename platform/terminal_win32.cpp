#include "platform/terminal.h"

#include <windows.h>

namespace trelvik {

namespace {

// A console handle, as opposed to a file or a pipe (GetConsoleMode fails on those).
bool IsConsole(DWORD which)
{
    DWORD mode = 0;
    HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

} // namespace

bool StandardInputIsTerminal()
{
    return IsConsole(STD_INPUT_HANDLE);
}

bool StandardOutputIsTerminal()
{
    return IsConsole(STD_OUTPUT_HANDLE);
}

bool StandardErrorIsTerminal()
{
    return IsConsole(STD_ERROR_HANDLE);
}

int StandardOutputColumns(int fallback)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0)
            return width;
    }
    return fallback;
}

} // namespace trelvik

#pragma once

#include "platform/program_path.h"
#include "platform/winsock_win32.h"

#include <string>

namespace trelvik::win {

// The caption of every message box the window raises: the program's name as its
// file gives it, as a renamed copy of the program calls itself.
inline const std::wstring& MessageCaption()
{
    static const std::wstring caption = WideFromUtf8(ProgramName());
    return caption;
}

} // namespace trelvik::win

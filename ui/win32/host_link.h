#pragma once

#include "frontend/host_config.h"

#include <windows.h>

#include <string>
#include <vector>

namespace trelvik::win {

// The host client's window: the top-level window whose title is exactly `title`
// (UTF-8), as FindWindowW matches it; null when there is none.
HWND FindHostWindow(const std::string& title);

// Posts the messages to `host` in order; the host is not waited for, and a post
// that fails goes unnoticed but for the debug trace.
void PostToHost(HWND host, const std::vector<WindowMessage>& messages);

} // namespace trelvik::win

#pragma once

#include <string>

namespace trelvik {

// Hands `url` to the desktop's default handler (xdg-open on Linux, waited for;
// ShellExecuteExW on Windows), with no shell between. Returns false with a reason in `error`.
// The handler gets EnvironmentForChildren(). A text that begins with "-" is refused: the handler would read it as an option.
bool OpenUrl(const std::string& url, std::string& error);

} // namespace trelvik

#pragma once

#include <string>

namespace trelvik {

// Hands `url` to the desktop's default handler (xdg-open), with no shell between,
// and waits for the handler to return. Returns false with a reason in `error`.
// The handler gets EnvironmentForChildren(). A text that begins with "-" is refused: the handler would read it as an option.
bool OpenUrl(const std::string& url, std::string& error);

} // namespace trelvik

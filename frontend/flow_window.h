#pragma once
// What every flow of the main window asks of the window it runs in: a message, a
// question. Each flow's own window adds what only it draws.
#include <string_view>

namespace trelvik {

class FlowWindow {
public:
    enum class Tone { kInformation, kWarning, kQuestion };
    virtual ~FlowWindow() = default;
    // A modal message; returns once it has been read.
    virtual void ShowMessage(std::string_view text, Tone tone) = 0;
    // A modal OK/Cancel question with the icon of `tone`; true for OK.
    virtual bool Ask(std::string_view question, Tone tone) = 0;
};

} // namespace trelvik

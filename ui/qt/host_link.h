#pragma once

#include "frontend/host_config.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace trelvik {

// On X11 a window message travels as a ClientMessage event of format 32 with
// this type: data word 0 the message number, word 1 wParam, word 2 lParam.
inline constexpr const char* kWindowMessageAtom = "_TRELVIK_WINDOW_MESSAGE";

// The program's side of the window-message channel with the host client.
class HostLink {
public:
    using HostWindow = uint32_t; // 0: none
    using Receiver = std::function<void(const WindowMessage&)>;

    virtual ~HostLink() = default;

    // The top-level window whose title is exactly `title` (UTF-8), the topmost
    // when there are several; 0 when there is none.
    virtual HostWindow FindHostWindow(const std::string& title) = 0;

    // Posts the messages to `window` in order without waiting for the host.
    // False when the window server refused one (the window has gone).
    virtual bool PostMessages(HostWindow window, const std::vector<WindowMessage>& messages) = 0;
};

// The link of the running application. On X11 (Qt's xcb platform) the window
// messages that reach `window` from outside go to `receiver`, on the window
// thread, after the event that carried them. Elsewhere (offscreen, Wayland) the
// link finds no host window and receives nothing.
std::unique_ptr<HostLink> CreateHostLink(QWidget* window, HostLink::Receiver receiver);

} // namespace trelvik

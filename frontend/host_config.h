#pragma once

#include "discovery/device_record.h"
#include "frontend/dialog_template.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The host client's settings file, relative to the current folder: never beside
// the program, so a host that starts us from its own folder decides the title.
inline constexpr const char* kHostConfigPath = "./config.ini";

// Whether the command line's tail (what follows the program's name, as one text)
// starts soft mode: exactly "-Soft", case and all, with nothing before or after.
bool IsSoftModeCommandTail(std::string_view tail);

// The host window's title when config.ini gives none: a blank, then the name.
inline constexpr const char* kDefaultHostClientTitle = " Dravok";

// The value of key "client" in section "STRING" of `path` (UTF-8), read by
// ReadIniFile the way the profile functions read it, cut after 254 characters.
// The default title when the file, the section or the key is missing or the
// value is empty; a file that is there but cannot be read is also said on
// standard error.
std::string ReadHostClientTitle(const std::string& path = kHostConfigPath);

// Window messages exchanged with the host client; the numbers are the host's.
inline constexpr uint32_t WM_COMMAND = 273;          // a control's command, wParam its id
inline constexpr uint32_t WM_HOST_ADD_DEVICE = 1224; // WM_USER+200, to the host window
inline constexpr uint32_t WM_HOST_CLOSE = 6024;      // WM_USER+5000, from the host

// The hidden 添加 button's command as another program sends it: notification 0
// (a click) in the high word, the control's id in the low word.
inline constexpr uint32_t kAddCommandWParam = IDC_BT_ADD;

struct WindowMessage {
    uint32_t message = 0;
    uint32_t wParam = 0;
    uint32_t lParam = 0;

    bool operator==(const WindowMessage&) const = default;
};

// The messages that hand `rows` (the selected ones, top down) to the host window:
// one each, wParam the row's address (number form, read the lenient way), lParam
// the row's device value.
std::vector<WindowMessage> HandOffMessages(const std::vector<DeviceRecord>& rows);

// What a window message from outside asks of the program. The host may close only
// a program that it started (-Soft); other commands from outside are not ours to
// run: only the host's two messages are part of the exchange.
enum class HostRequest { kNone, kClose, kAdd };
HostRequest HostRequestOf(const WindowMessage& message, bool softMode);

} // namespace trelvik

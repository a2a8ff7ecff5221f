#include "frontend/host_config.h"

#include "platform/ini_file.h"
#include "platform/ipv4.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace trelvik {

namespace {

// The title buffer holds 255 characters with the terminating zero: a longer
// value is cut after 254 characters, as the profile reading call cuts it.
constexpr std::size_t kMaxTitleCharacters = 254;

// `text` cut after `count` UTF-8 characters (a byte that does not start a
// character never ends the cut short).
std::string FirstCharacters(std::string text, std::size_t count)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && characters++ == count) {
            text.resize(i);
            break;
        }
    }
    return text;
}

} // namespace

bool IsSoftModeCommandTail(std::string_view tail)
{
    return tail == "-Soft";
}

std::string ReadHostClientTitle(const std::string& path)
{
    IniFile file = ReadIniFile(path);
    if (file.status == IniFileStatus::kFailed)
        std::fprintf(stderr, "host window title not read: %s\n", file.error.c_str());
    std::optional<std::string> title;
    if (file.status == IniFileStatus::kRead)
        title = file.document.Get("STRING", "client");
    if (!title || title->empty())
        return kDefaultHostClientTitle;
    return FirstCharacters(std::move(*title), kMaxTitleCharacters);
}

std::vector<WindowMessage> HandOffMessages(const std::vector<DeviceRecord>& rows)
{
    std::vector<WindowMessage> messages;
    messages.reserve(rows.size());
    for (const DeviceRecord& row : rows)
        messages.push_back({WM_HOST_ADD_DEVICE, ParseDottedIp(row.Ip()), row.dwDeviceInfo});
    return messages;
}

HostRequest HostRequestOf(const WindowMessage& message, bool softMode)
{
    if (message.message == WM_HOST_CLOSE)
        return softMode ? HostRequest::kClose : HostRequest::kNone;
    if (message.message == WM_COMMAND && message.wParam == kAddCommandWParam)
        return HostRequest::kAdd;
    return HostRequest::kNone;
}

} // namespace trelvik

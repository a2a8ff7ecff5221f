#include "web/device_host.h"

#include "platform/ipv4.h"
#include "platform/language.h"

#include <charconv>

namespace trelvik {

DeviceHost ParseDeviceHost(std::string_view text, std::optional<int> separatePort, int defaultPort)
{
    DeviceHost result;
    std::string_view host = text;
    std::optional<int> typedPort;
    if (std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        std::string_view port = text.substr(colon + 1);
        int value = -1;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // Host first: "::1" and "cam:80" are refused for their host, not their port.
        if (!ParseIpv4Strict(host)) {
            result.error = DeviceHostError::kNotDotted;
            return result;
        }
        if (port.empty() || error != std::errc{} || end != port.data() + port.size() || value < 0 || value > 65535) {
            result.error = DeviceHostError::kBadPort;
            return result;
        }
        typedPort = value;
    } else if (!ParseIpv4Strict(host)) {
        result.error = DeviceHostError::kNotDotted;
        return result;
    }
    if (separatePort && (*separatePort < 0 || *separatePort > 65535)) {
        result.error = DeviceHostError::kBadPort;
        return result;
    }
    if (typedPort && separatePort && *typedPort != *separatePort) {
        result.error = DeviceHostError::kPortsDiffer;
        return result;
    }
    result.host = std::string(host);
    result.port = typedPort.value_or(separatePort.value_or(defaultPort));
    return result;
}

std::string DeviceHostErrorText(DeviceHostError error)
{
    switch (error) {
    case DeviceHostError::kNotDotted:
        return Tr("不是点分十进制的 IPv4 地址");
    case DeviceHostError::kBadPort:
        return Tr("端口不是 0 到 65535 之间的整数");
    case DeviceHostError::kPortsDiffer:
        return Tr("地址中的端口与 --port 不同");
    case DeviceHostError::kNone:
        break;
    }
    return {};
}

} // namespace trelvik

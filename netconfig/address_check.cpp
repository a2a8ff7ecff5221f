/*
 * Runs the ping check for one address and puts its result into words for the user. CheckNewAddress
 * formats a numeric address and passes it to CheckAddressText, which pings it and pairs the
 * outcome with the text from AddressCheckMessage.
 */
#include "netconfig/address_check.h"

#include "platform/ipv4.h"

namespace trelvik {

std::string AddressCheckMessage(const PingResult& result)
{
    switch (result.outcome) {
    case PingOutcome::kAnswered:
        return std::string(Tr(kAddressTakenMessage));
    case PingOutcome::kNoAnswer:
        return std::string(Tr(kAddressFreeMessage));
    // Leaves the switch instead of returning: this outcome alone needs a reason, added below.
    case PingOutcome::kNotChecked:
        break;
    }
    std::string message = Tr("无法检查IP地址是否已被占用: ");
    switch (result.failure) {
    case PingFailure::kNotPermitted:
        message += Tr("系统不允许本程序发送ICMP回显请求 (ping)。"
                      "请把本用户的组加入 net.ipv4.ping_group_range (sysctl), "
                      "或给程序 CAP_NET_RAW 权限 (setcap cap_net_raw+ep)。");
        break;
    case PingFailure::kNotResolved:
        message += Tr("地址格式不正确。");
        break;
    case PingFailure::kSendFailed:
        message += Tr("ICMP回显请求发送失败");
        break;
    case PingFailure::kNoSocket:
    case PingFailure::kReceiveFailed:
    // kNone shares the general socket text, so the sentence does not end after its colon.
    case PingFailure::kNone:
        message += Tr("ICMP套接字出错");
        break;
    }
    // The permission text already tells the user what to change, so the system's own wording is
    // left out there.
    if (!result.systemError.empty() && result.failure != PingFailure::kNotPermitted)
        message += " (" + result.systemError + ")";
    return message;
}

AddressCheck CheckAddressText(std::string_view address, std::chrono::milliseconds timeout)
{
    PingResult result = PingAddress(address, timeout);
    return {result.outcome, AddressCheckMessage(result)};
}

AddressCheck CheckNewAddress(uint32_t newIp, std::chrono::milliseconds timeout)
{
    return CheckAddressText(FormatDottedIp(newIp), timeout);
}

} // namespace trelvik

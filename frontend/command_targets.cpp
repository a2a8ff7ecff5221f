#include "frontend/command_targets.h"

#include "web/web_page.h"

#include "platform/decimal_text.h"
#include "platform/ipv4.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_stream.h"

#include <algorithm>

namespace trelvik {

namespace {

std::string Refusal(uint32_t address, TargetOrigin origin)
{
    TargetRefusal refusal = CheckDeviceTarget(address, origin);
    return refusal == TargetRefusal::kNone ? std::string() : DeviceTargetMessage(refusal, FormatDottedIp(address));
}

bool AnyOnvif(const std::vector<DeviceRecord>& rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const DeviceRecord& row) { return row.IsOnvif(); });
}

} // namespace

PickedRow PickRow(const DeviceRecord& row)
{
    return {ParseDottedIp(row.Ip()), OriginOfReply(row.replyFrom), row.Mac(), LowByteOfDecimal(row.texts[kColMacCrc]),
            row.replyFrom};
}

std::string RowTargetRefusal(const DeviceRecord& row)
{
    std::optional<uint32_t> address = ParseIpv4Strict(row.Ip());
    return address ? Refusal(*address, OriginOfReply(row.replyFrom)) : std::string();
}

WebPageChoice ChooseWebPage(const DeviceRecord& row)
{
    if (std::string refusal = RowTargetRefusal(row); !refusal.empty())
        return {std::nullopt, std::move(refusal)};
    return {DeviceWebAddress(row.Ip(), row.HttpPort()), {}};
}

WebTargetChoice ChooseWebTarget(const std::vector<DeviceRecord>& rows)
{
    if (rows.empty())
        return {};
    const DeviceRecord& row = rows.front();
    if (row.IsOnvif())
        return {std::nullopt, OnvifRowRefusal()};
    if (std::string refusal = RowTargetRefusal(row); !refusal.empty())
        return {std::nullopt, std::move(refusal)};
    return {WebTargetFromRow(row.Ip(), row.HttpPort()), {}};
}

UpgradeTargetsChoice ChooseUpgradeTargets(const std::vector<DeviceRecord>& rows, uint32_t origIp,
                                          TargetOrigin origIpOrigin)
{
    // Shown as written: this message has always reached the dialog untranslated.
    if (rows.empty())
        return {{}, std::string(kUpgradeNetworkErrorMessage)};
    if (AnyOnvif(rows))
        return {{}, OnvifRowRefusal()};
    UpgradeTargetsChoice choice;
    if (rows.size() == 1) {
        bool unset = CheckDeviceTarget(origIp, origIpOrigin) == TargetRefusal::kUnset;
        if (!unset)
            if (std::string refusal = Refusal(origIp, origIpOrigin); !refusal.empty())
                return {{}, std::move(refusal)};
        UpgradeTarget target = UpgradeTargetFromRow(FormatDottedIp(origIp), rows.front().HttpPort());
        if (unset)
            target.refused = kUpgradeConnectFailed;
        choice.targets.push_back(std::move(target));
        return choice;
    }
    for (const DeviceRecord& row : rows) {
        if (std::string refusal = RowTargetRefusal(row); !refusal.empty())
            return {{}, std::move(refusal)};
        choice.targets.push_back(UpgradeTargetFromRow(row.Ip(), row.HttpPort()));
    }
    return choice;
}

} // namespace trelvik

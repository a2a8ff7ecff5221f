#include "netconfig/target_clash.h"

#include "netconfig/address_batch.h"
#include "platform/decimal_text.h"
#include "platform/ipv4.h"
#include "platform/language.h"

namespace trelvik {

std::string MacKey(std::string_view mac)
{
    // The list spells MACs one way; a typed or forged one may spell the same MAC another.
    std::string normal = NormalizeMac(mac);
    return normal.empty() ? std::string(mac) : normal;
}

uint8_t MacCheckValueOf(const DeviceRecord& row)
{
    return LowByteOfDecimal(row.texts[kColMacCrc]);
}

TargetClash FindTargetClash(const std::vector<DeviceRecord>& rows, uint32_t address, uint8_t macCrc,
                            std::string_view mac)
{
    TargetClash clash;
    std::string picked = mac.empty() ? std::string() : MacKey(mac);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DeviceRecord& row = rows[i];
        // The device compares the request's address text with its own; rows whose
        // texts read as one address may be one device or two, so both count.
        if (ParseDottedIp(row.Ip()) == address && MacCheckValueOf(row) == macCrc)
            clash.sameTarget.push_back(i);
        if (!picked.empty() && MacKey(row.Mac()) == picked)
            clash.sameMac.push_back(i);
    }
    return clash;
}

TargetClash FindTargetClash(const std::vector<DeviceRecord>& rows, std::size_t picked)
{
    const DeviceRecord& row = rows.at(picked);
    return FindTargetClash(rows, ParseDottedIp(row.Ip()), MacCheckValueOf(row), row.Mac());
}

std::string ClashRowNumbers(const std::vector<std::size_t>& clashRows, const std::vector<DeviceRecord>& rows)
{
    std::string text;
    for (std::size_t index : clashRows) {
        if (!text.empty())
            text += ", ";
        text += rows.at(index).texts[kColIndex];
    }
    return text;
}

std::string TargetClashMessage(const TargetClash& clash, const std::vector<DeviceRecord>& rows)
{
    if (clash.sameMac.size() > 1)
        return FillText(Tr("网卡地址 %1 出现在多行中 (序号 %2)，无法确定是哪台设备，未发送任何请求"),
                        {rows.at(clash.sameMac.front()).Mac(), ClashRowNumbers(clash.sameMac, rows)});
    if (clash.sameTarget.size() > 1) {
        const DeviceRecord& first = rows.at(clash.sameTarget.front());
        return FillText(Tr("序号 %1 的设备IP (%2) 和标记 (%3) 相同，修改请求会发给其中每一台，未发送任何请求"),
                        {ClashRowNumbers(clash.sameTarget, rows), FormatDottedIp(ParseDottedIp(first.Ip())),
                         std::to_string(MacCheckValueOf(first))});
    }
    return {};
}

} // namespace trelvik

#include "discovery/device_record.h"

#include "platform/code_page.h"

#include <cstdio>

namespace trelvik {

std::string_view ReplyViaName(ReplyVia via)
{
    return via == ReplyVia::kTarget ? "target" : "local";
}


namespace {

// Shown texts stop one byte short of their field: the reader terminates the field.
std::string ShownText(const ReplyBlock& reply, std::size_t offset, std::size_t width)
{
    return ReadFieldText(reply, offset, width - 1);
}

// The type and duplicate tests read the whole field, up to its first NUL or its end.
std::string WholeText(const ReplyBlock& reply, std::size_t offset, std::size_t width)
{
    return ReadFieldText(reply, offset, width);
}

std::string Decimal(long value)
{
    return std::to_string(value);
}

// The one type test, below the bound and past it alike.
DeviceTypeCode ReplyType(const ReplyBlock& reply)
{
    return ClassifyDeviceType(WholeText(reply, kOffDevType, kLenDevType));
}

std::string DuplicateKey(const std::string& ip, const std::string& mac)
{
    std::string key = ip;
    key.push_back('\0');
    key += mac;
    return key;
}

} // namespace

DeviceTypeCode ClassifyDeviceType(std::string_view devType)
{
    if (devType.find("DVS") != std::string_view::npos)
        return kTypeDvs;
    if (devType.find("IPCAMERA") != std::string_view::npos)
        return kTypeIpCamera;
    if (devType.find("DECODER") != std::string_view::npos)
        return kTypeDecoder;
    if (devType.find("NVR") != std::string_view::npos)
        return kTypeNvr;
    return kTypeUnlisted;
}

uint32_t ComputeDeviceInfo(uint32_t rtspPort, DeviceTypeCode type, uint8_t dvsType)
{
    uint32_t low = type == kTypeDvs ? dvsType : 0u;
    return (rtspPort << 8) | (static_cast<uint32_t>(type) << 4) | low;
}

std::string FormatMac(const uint8_t* mac)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::optional<DeviceRecord> DecodeReply(const ReplyBlock& reply, int rowNumber, const CodePageConverter& codec,
                                        uint32_t replyFrom)
{
    DeviceTypeCode type = ReplyType(reply);
    if (type == kTypeUnlisted)
        return std::nullopt;

    uint32_t httpPort = ReadBigEndian32(reply, kOffHttpPort);
    uint32_t rtspPort = ReadBigEndian32(reply, kOffRtspPort);
    DeviceRecord record;
    record.texts[kColIndex] = Decimal(rowNumber);
    // The type extension is always cleared on receipt, so the column is the type and a blank.
    record.texts[kColType] = codec.ToUtf8(ShownText(reply, kOffDevType, kLenDevType)) + " " + codec.ToUtf8(ShownText(reply, kOffTypeExt, kLenTypeExt));
    record.texts[kColModel] = codec.ToUtf8(ShownText(reply, kOffModel, kLenModel));
    record.texts[kColIp] = codec.ToUtf8(ShownText(reply, kOffIpAddr, kLenIpAddr));
    // Ports are shown signed, as the devices' 32-bit fields have always been read.
    record.texts[kColHttpPort] = Decimal(static_cast<int32_t>(httpPort));
    record.texts[kColRtspPort] = Decimal(static_cast<int32_t>(rtspPort));
    record.texts[kColMac] = FormatMac(reply.data() + kOffMac);
    record.texts[kColChannels] = Decimal(reply[kOffChannels]);
    record.texts[kColMacCrc] = Decimal(reply[kOffReplyMacCrc]);
    record.dwDeviceInfo = ComputeDeviceInfo(rtspPort, type, reply[kOffDvsType]);
    record.replyFrom = replyFrom;
    return record;
}

bool DeviceTable::InsertUnlisted(uint64_t hash)
{
    if (m_unlisted.empty())
        m_unlisted.assign(2 * kMaxTrackedUnlisted, 0);
    hash = hash == 0 ? 1 : hash;
    std::size_t mask = m_unlisted.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        if (m_unlisted[slot] == hash)
            return false;
        if (m_unlisted[slot] == 0) {
            // Full: no longer told apart; every further device counts.
            if (m_unlistedCount >= kMaxTrackedUnlisted)
                return true;
            m_unlisted[slot] = hash;
            ++m_unlistedCount;
            return true;
        }
    }
}

DeviceTable::AddResult DeviceTable::Add(const ReplyBlock& reply, const CodePageConverter& codec, uint32_t replyFrom,
                                        DeviceRecord* added)
{
    std::string ip = codec.ToUtf8(WholeText(reply, kOffIpAddr, kLenIpAddr));
    std::string mac = FormatMac(reply.data() + kOffMac);
    std::string key = DuplicateKey(ip, mac);
    if (m_keys.contains(key))
        return AddResult::kDuplicate;
    if (m_size >= m_maxRows) {
        if (ReplyType(reply) == kTypeUnlisted)
            return AddResult::kUnlistedType;
        if (m_onUnlisted)
            m_onUnlisted(mac);
        if (InsertUnlisted(std::hash<std::string>{}(key)))
            ++m_notListed;
        return AddResult::kOverLimit;
    }
    std::optional<DeviceRecord> record = DecodeReply(reply, static_cast<int>(m_size) + 1, codec, replyFrom);
    if (!record)
        return AddResult::kUnlistedType;
    m_keys.insert(std::move(key));
    ++m_size;
    if (added)
        *added = *record;
    if (m_keepRows)
        m_rows.push_back(std::move(*record));
    return AddResult::kAdded;
}

void DeviceTable::Clear()
{
    // Swapped with empty ones, so that a large search gives its memory back.
    std::vector<DeviceRecord>().swap(m_rows);
    std::unordered_set<std::string>().swap(m_keys);
    std::vector<uint64_t>().swap(m_unlisted);
    m_unlistedCount = 0;
    m_size = 0;
    m_notListed = 0;
}

} // namespace trelvik

/*
 * Turns search replies and WS-Discovery matches into device rows and joins both kinds in one
 * numbered list. DecodeReply and DecodeProbeMatch build a row or refuse the input, while
 * DeviceTable::Add and AddProbeMatch decide whether it is new, a duplicate, a merge or past the
 * bound. Both work on the same maps from keys to row indexes, so an index must stay valid until
 * Clear: rows are appended or replaced in place, not removed singly. Keys that include the sender
 * keep equal MACs or endpoints from two addresses apart.
 */
#include "discovery/device_record.h"

#include "discovery/ws_discovery.h"
#include "platform/code_page.h"
#include "platform/ipv4.h"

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

// The sender is left out on purpose of the rule: the same address text and MAC arriving through
// two senders count as one family device. The NUL marks where the address text ends and the MAC
// begins.
std::string DuplicateKey(const std::string& ip, const std::string& mac)
{
    std::string key = ip;
    key.push_back('\0');
    key += mac;
    return key;
}

// A MAC or an endpoint as told by one sender.
std::string SenderKey(const std::string& identity, uint32_t replyFrom)
{
    std::string key = identity;
    key.push_back('\0');
    // Appends the address as four raw bytes, highest first, so 0x01020304 adds 01 02 03 04. An
    // unknown sender (0) adds four zero bytes, so all unknown senders count as one.
    for (int shift = 24; shift >= 0; shift -= 8)
        key.push_back(static_cast<char>((replyFrom >> shift) & 0xFF));
    return key;
}

} // namespace

// A family row keeps the plain MAC, which is also what Add hands to the listener past the bound;
// the two must stay equal for a watch to match them.
std::string WatchIdentity(bool onvif, const std::string& identity, uint32_t replyFrom)
{
    if (!onvif)
        return identity;
    return identity + " @" + FormatDottedIp(replyFrom);
}

// The order of the tests decides, not the position in the text: "NVR-DVS" is a DVS because that
// word is looked for first.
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

// For example, port 554 (0x22A) with type 3 gives 0x22A30, and with type 1 and DVS byte 2 gives
// 0x22A12. The shift drops the port's top eight bits.
uint32_t ComputeDeviceInfo(uint32_t rtspPort, DeviceTypeCode type, uint8_t dvsType)
{
    uint32_t low = type == kTypeDvs ? dvsType : 0u;
    return (rtspPort << 8) | (static_cast<uint32_t>(type) << 4) | low;
}

// Reads exactly six bytes. The result is compared as text inside the row keys, so a MAC from a
// ProbeMatch joins a family row only if ReadScopeMac writes the same uppercase, colon-separated
// form.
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
    // Takes the port unsigned, unlike the column: 0xFFFFFFFF is shown as -1 but enters the shift
    // as it was read.
    record.dwDeviceInfo = ComputeDeviceInfo(rtspPort, type, reply[kOffDvsType]);
    record.replyFrom = replyFrom;
    return record;
}

// Returns whether the device should be counted: false only when its hash is already stored. Two
// keys with equal hashes count as one device.
bool DeviceTable::InsertUnlisted(uint64_t hash)
{
    if (m_unlisted.empty())
        m_unlisted.assign(2 * kMaxTrackedUnlisted, 0);
    // Zero marks an empty slot, so a hash of 0 is stored as 1.
    hash = hash == 0 ? 1 : hash;
    // The mask works only because the slot count is a power of two: 2 * 262144 = 524288.
    std::size_t mask = m_unlisted.size() - 1;
    // Linear probing ends without a length check because at least half of the slots stay empty. A
    // hash stored before the table filled up is still recognised afterwards.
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

DeviceTable::AddResult DeviceTable::CountOverLimit(const std::string& identity, const std::string& key)
{
    // The listener hears of the device before the counting test, so repeats reach it although they
    // do not raise the count.
    if (m_onUnlisted)
        m_onUnlisted(identity);
    if (InsertUnlisted(std::hash<std::string>{}(key)))
        ++m_notListed;
    return AddResult::kOverLimit;
}

DeviceTable::AddResult DeviceTable::Add(const ReplyBlock& reply, const CodePageConverter& codec, uint32_t replyFrom,
                                        DeviceRecord* added, std::size_t* row)
{
    std::string ip = codec.ToUtf8(WholeText(reply, kOffIpAddr, kLenIpAddr));
    std::string mac = FormatMac(reply.data() + kOffMac);
    std::string key = DuplicateKey(ip, mac);
    // Tested before the type and the bound, so a repeated reply costs no decoding. `added` and
    // `row` are left untouched here, as on the other early returns.
    if (m_keys.contains(key))
        return AddResult::kDuplicate;
    std::string macKey = SenderKey(mac, replyFrom);
    auto sameMac = m_macRows.find(macKey);
    std::optional<std::size_t> onvifRow;
    // Only a row still in m_onvifOnly can be taken over. A family row with this MAC and sender but
    // another address text does not stop the reply from getting a row of its own.
    if (sameMac != m_macRows.end() && m_onvifOnly.contains(sameMac->second))
        onvifRow = sameMac->second;
    // A takeover is let through at the bound because it does not lengthen the list.
    if (m_size >= m_maxRows && !onvifRow) {
        if (ReplyType(reply) == kTypeUnlisted)
            return AddResult::kUnlistedType;
        return CountOverLimit(mac, key);
    }
    // A takeover keeps the old row's index and so its number; a new row gets m_size, numbered one
    // higher.
    std::size_t index = onvifRow.value_or(m_size);
    std::optional<DeviceRecord> record = DecodeReply(reply, static_cast<int>(index) + 1, codec, replyFrom);
    if (!record)
        return AddResult::kUnlistedType;
    // Stored only once decoding has succeeded, so a reply of no listed type leaves no trace in the
    // table.
    m_keys.insert(std::move(key));
    if (row)
        *row = index;
    if (onvifRow) {
        // The device speaks the family's protocol after all: its row becomes a family row.
        auto details = m_onvifOnly.extract(index);
        // extract removes the entry, so the row can be taken over only once. The details come from
        // m_onvifOnly and not from m_rows, which is empty when rows are not kept.
        record->onvif = std::move(details.mapped());
        if (added)
            *added = *record;
        // Indexing is valid only if rows have been kept since the table was last empty;
        // SetKeepRows must not be switched on over a list already begun.
        if (m_keepRows)
            m_rows[index] = std::move(*record);
        return AddResult::kMerged;
    }
    // try_emplace leaves an existing entry alone, so the map keeps pointing to the first row of
    // this MAC and sender.
    m_macRows.try_emplace(std::move(macKey), index);
    ++m_size;
    if (added)
        *added = *record;
    if (m_keepRows)
        m_rows.push_back(std::move(*record));
    return AddResult::kAdded;
}

DeviceTable::AddResult DeviceTable::AddProbeMatch(const ProbeMatch& match, uint32_t replyFrom, DeviceRecord* added,
                                                  std::size_t* row)
{
    // The number is provisional: it holds if the match is appended and is dropped with the record
    // if it merges.
    std::optional<DeviceRecord> record = DecodeProbeMatch(match, static_cast<int>(m_size) + 1, replyFrom);
    if (!record)
        return AddResult::kUnlistedType;
    std::string endpointKey = SenderKey(record->onvif.endpoint, replyFrom);
    if (m_endpointRows.contains(endpointKey))
        return AddResult::kDuplicate;
    // An empty key means no MAC was told. Such a match is never merged and is known by its
    // endpoint alone.
    std::string macKey = record->Mac().empty() ? std::string() : SenderKey(record->Mac(), replyFrom);
    if (auto sameMac = m_macRows.find(macKey); !macKey.empty() && sameMac != m_macRows.end()) {
        // One device, two protocols, one address: its row stands for it and gains what the match told.
        std::size_t index = sameMac->second;
        // Remembering the endpoint makes the next match from it a duplicate. `added` is not
        // written on this path.
        m_endpointRows.emplace(std::move(endpointKey), index);
        // The first details win: a second endpoint with the same MAC and sender does not replace
        // them.
        if (m_keepRows && m_rows[index].onvif.endpoint.empty())
            m_rows[index].onvif = record->onvif;
        if (row)
            *row = index;
        return AddResult::kMerged;
    }
    // Comes after the merge, so a full list still gains details for rows it holds.
    if (m_size >= m_maxRows)
        return CountOverLimit(WatchIdentity(*record), endpointKey);
    std::size_t index = m_size;
    m_endpointRows.emplace(std::move(endpointKey), index);
    if (!macKey.empty())
        m_macRows.emplace(std::move(macKey), index);
    // Copied before the record is moved into m_rows below; a later family reply takes its details
    // from here.
    m_onvifOnly.emplace(index, record->onvif);
    ++m_size;
    if (row)
        *row = index;
    if (added)
        *added = *record;
    if (m_keepRows)
        m_rows.push_back(std::move(*record));
    return AddResult::kAdded;
}

std::string OnvifRowRefusal()
{
    return Tr("所选设备是 ONVIF 设备，不支持本系列设备的协议：不能对它修改IP、批量修改IP、获取或设置 P2P、读取固件版本或升级。");
}

std::optional<DeviceRecord> DecodeProbeMatch(const ProbeMatch& match, int rowNumber, uint32_t replyFrom)
{
    if (match.endpoint.empty())
        return std::nullopt;
    DeviceRecord record;
    record.protocol = DeviceProtocol::kOnvif;
    record.replyFrom = replyFrom;
    record.texts[kColIndex] = Decimal(rowNumber);
    record.texts[kColType] = kOnvifTypeText;
    record.texts[kColModel] = ListText(OnvifScopeValue(match.scopes, "hardware").value_or(""));
    std::optional<std::string> mac = OnvifScopeValue(match.scopes, "mac");
    // The second scope is read only when the first is absent. A "mac" scope that cannot be read
    // leaves the column empty, and Identity then falls back to the endpoint.
    if (!mac)
        mac = OnvifScopeValue(match.scopes, "MacAddress");
    if (mac)
        record.texts[kColMac] = ReadScopeMac(*mac).value_or("");
    for (const std::string& xaddr : match.xaddrs) {
        if (!IsUsableXAddr(xaddr))
            continue;
        record.onvif.xaddrs.push_back(xaddr);
        std::optional<HttpAddress> http = HttpIpv4Address(xaddr);
        // Address and port are taken together from one XAddr; later ones are still kept in the
        // list but no longer change the columns.
        if (http && record.Ip().empty()) {
            record.texts[kColIp] = FormatDottedIp(http->address);
            record.texts[kColHttpPort] = Decimal(http->port);
        }
    }
    record.onvif.name = ListText(OnvifScopeValue(match.scopes, "name").value_or(""));
    record.onvif.endpoint = match.endpoint;
    record.onvif.scopes = match.scopes;
    return record;
}

// The maps hold row indexes, so they must be emptied together with the rows. The bound, the
// keep-rows choice and the listener survive.
void DeviceTable::Clear()
{
    // Swapped with empty ones, so that a large search gives its memory back.
    std::vector<DeviceRecord>().swap(m_rows);
    std::unordered_set<std::string>().swap(m_keys);
    std::unordered_map<std::string, std::size_t>().swap(m_macRows);
    std::unordered_map<std::string, std::size_t>().swap(m_endpointRows);
    std::unordered_map<std::size_t, OnvifDetails>().swap(m_onvifOnly);
    std::vector<uint64_t>().swap(m_unlisted);
    m_unlistedCount = 0;
    m_size = 0;
    m_notListed = 0;
}

} // namespace trelvik

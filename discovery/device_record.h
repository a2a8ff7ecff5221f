#pragma once

#include "discovery/discovery_packet.h"
#include "platform/language.h"
#include "platform/settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace trelvik {

class CodePageConverter;

enum DeviceColumn : int {
    kColIndex = 0,
    kColType,
    kColModel,
    kColIp,
    kColHttpPort,
    kColRtspPort,
    kColMac,
    kColChannels,
    kColMacCrc,
    kDeviceColumnCount
};

struct DeviceColumnSpec {
    const char* heading; // UTF-8, Chinese: shown through Tr()
    int width;           // pixels
};

inline constexpr std::array<DeviceColumnSpec, kDeviceColumnCount> kDeviceColumns{{
    {TrNoop("序号"), 50},
    {TrNoop("设备类型"), 150},
    {TrNoop("产品型号"), 100},
    {TrNoop("IP 地址"), 100},
    {TrNoop("HTTP 端口"), 80},
    {TrNoop("RTSP 端口"), 80},
    {TrNoop("网卡地址"), 150},
    {TrNoop("通道数"), 80},
    {TrNoop("标记"), 90},
}};

// A column's heading in the language in use.
inline const char* DeviceColumnHeading(int column)
{
    return Tr(kDeviceColumns[static_cast<std::size_t>(column)].heading);
}

// Device type codes as the host client knows them; there is no code 2.
enum DeviceTypeCode : int {
    kTypeUnlisted = 0,
    kTypeDvs = 1,
    kTypeIpCamera = 3,
    kTypeDecoder = 4,
    kTypeNvr = 5,
};

// First of "DVS", "IPCAMERA", "DECODER", "NVR" found in the type text (case-sensitive).
DeviceTypeCode ClassifyDeviceType(std::string_view devType);

// RTSP port << 8 | type code << 4 | (DVS type byte for a DVS, else 0), in 32 bits.
uint32_t ComputeDeviceInfo(uint32_t rtspPort, DeviceTypeCode type, uint8_t dvsType);

// "%02X:%02X:%02X:%02X:%02X:%02X"
std::string FormatMac(const uint8_t* mac);

// Which search request a row's reply answered: the local search (multicast and
// broadcast) or a unicast request to a target address.
enum class ReplyVia { kLocal, kTarget };

// "local" or "target", as the JSON rows name it.
std::string_view ReplyViaName(ReplyVia via);
// Which protocol a row's device answered: the family's search, or only WS-Discovery
// (ONVIF), which gives no way to re-address, upgrade or ask the device anything.
enum class DeviceProtocol { kFamily, kOnvif };

// The type column of a row found only by WS-Discovery.
inline constexpr const char* kOnvifTypeText = "ONVIF";

// What a camera said of itself over ONVIF, when it was asked (search --onvif-details).
struct OnvifIdentity {
    std::string manufacturer;
    std::string model;
    std::string firmware;
    std::string serial;
    long long clockOffset = 0; // the camera's clock minus this machine's, seconds
};

// What a WS-Discovery ProbeMatch told about a device; empty for one that sent none.
struct OnvifDetails {
    std::string name;     // the name scope, percent-decoded
    std::string endpoint; // EndpointReference Address
    std::vector<std::string> xaddrs;
    std::vector<std::string> scopes;
    std::optional<OnvifIdentity> identity;
    std::string identityError; // why the camera could not be asked, when it was
};

// One row of the device list: nine UTF-8 texts and the value handed to the host client.
struct DeviceRecord {
    std::array<std::string, kDeviceColumnCount> texts;
    uint32_t dwDeviceInfo = 0;
    uint32_t replyFrom = 0; // sender of the reply, host order; 0 when not known
    ReplyVia via = ReplyVia::kLocal;
    DeviceProtocol protocol = DeviceProtocol::kFamily;
    OnvifDetails onvif;

    const std::string& Ip() const { return texts[kColIp]; }
    const std::string& HttpPort() const { return texts[kColHttpPort]; }
    const std::string& Mac() const { return texts[kColMac]; }
    bool IsOnvif() const { return protocol == DeviceProtocol::kOnvif; }
    // What tells the device apart across searches: its MAC, or for an ONVIF device
    // that gave none, its endpoint.
    const std::string& Identity() const { return Mac().empty() ? onvif.endpoint : Mac(); }
};

struct ProbeMatch;

// What a watch (自动刷新, search --watch) follows a row by: a family row's MAC; an
// ONVIF row's identity together with the address its match came from, so that a
// match from another address naming the same camera is a device of its own and
// never stands in for the camera's row.
std::string WatchIdentity(bool onvif, const std::string& identity, uint32_t replyFrom);
inline std::string WatchIdentity(const DeviceRecord& row)
{
    return WatchIdentity(row.IsOnvif(), row.Identity(), row.replyFrom);
}

// Whether a row's type text is that of a device found only by WS-Discovery.
inline bool IsOnvifTypeText(std::string_view typeText)
{
    return typeText == kOnvifTypeText;
}

// Why a command of the family's protocol (修改IP, 批量修改IP, P2P, firmware version,
// 升级) is not sent to an ONVIF row's device, in the language in use.
std::string OnvifRowRefusal();

// Turns a ProbeMatch into a row numbered `rowNumber`: type ONVIF, model from the
// hardware scope, address and HTTP port from the first http:// XAddr to a unicast
// IPv4 address, MAC from a mac or MacAddress scope. Only usable XAddrs are kept.
// Empty when the match has no endpoint to know the device by.
std::optional<DeviceRecord> DecodeProbeMatch(const ProbeMatch& match, int rowNumber, uint32_t replyFrom = 0);

// Turns an accepted reply into a row numbered `rowNumber`. Every text is read
// within its field and cut to the field's width less one; device texts are
// converted from the device code page. `replyFrom` is the address the reply came
// from (0: not known). Empty when the type is not listed.
std::optional<DeviceRecord> DecodeReply(const ReplyBlock& reply, int rowNumber, const CodePageConverter& codec,
                                        uint32_t replyFrom = 0);

// The device list's rules in arrival order: a reply whose address text and MAC
// match a row already listed is dropped, so is one of no listed type. Past
// `maxRows` rows new devices are counted, not kept.
// ONVIF devices join one list with the family's, only ever by what came from one
// address: a ProbeMatch whose endpoint a match from the same sender listed adds
// nothing; one whose MAC is that of a row whose reply came from the match's own
// sender joins that row (its details with it); a family reply whose MAC is that of
// an ONVIF row from its own sender takes that row over in its place. A match or a
// reply from any other address is a row of its own, so that no sender can hide or
// take over the row of a device it is not.
class DeviceTable {
public:
    // kMerged: an existing row (`row` of Add) now stands for the device too.
    enum class AddResult { kAdded, kDuplicate, kUnlistedType, kOverLimit, kMerged };

    explicit DeviceTable(std::size_t maxRows = kDefaultMaxDevices) : m_maxRows(maxRows) {}

    // `added`, when given, receives the new row.
    // With kMerged, `added` receives the row as it now is when a family reply took
    // over an ONVIF row, and `row` its index in either case.
    AddResult Add(const ReplyBlock& reply, const CodePageConverter& codec, uint32_t replyFrom = 0,
                  DeviceRecord* added = nullptr, std::size_t* row = nullptr);
    AddResult AddProbeMatch(const ProbeMatch& match, uint32_t replyFrom = 0, DeviceRecord* added = nullptr,
                            std::size_t* row = nullptr);
    void Clear();
    void SetMaxRows(std::size_t maxRows) { m_maxRows = maxRows; }
    std::size_t MaxRows() const { return m_maxRows; }
    // Without kept rows the table holds only what its rules need (a front end that
    // keeps the rows itself, like the dialog's list); Rows() then stays empty.
    void SetKeepRows(bool keep) { m_keepRows = keep; }
    // Told the identity (DeviceRecord::Identity) of every reply of a listed type that
    // the bound kept out, each time it comes: a watch must not take such a device for
    // one that stopped answering.
    using UnlistedListener = std::function<void(const std::string& identity)>;
    void SetUnlistedListener(UnlistedListener listener) { m_onUnlisted = std::move(listener); }

    const std::vector<DeviceRecord>& Rows() const { return m_rows; }
    // Which request the kept row `row` answered: the table cannot tell on its own.
    void SetRowVia(std::size_t row, ReplyVia via)
    {
        if (row < m_rows.size())
            m_rows[row].via = via;
    }
    std::size_t Size() const { return m_size; }
    // Devices of a listed type that came past the bound and were not listed. Each is
    // counted once while up to kMaxTrackedUnlisted of them are told apart; past that
    // every further reply counts.
    uint64_t NotListed() const { return m_notListed; }

    static constexpr std::size_t kMaxTrackedUnlisted = 262144;

private:
    // Hashes of the keys of devices not listed: open addressing, 8 bytes a slot, at
    // most half full; made at the first device past the bound.
    bool InsertUnlisted(uint64_t hash);
    AddResult CountOverLimit(const std::string& identity, const std::string& key);


    std::size_t m_maxRows;
    bool m_keepRows = true;
    UnlistedListener m_onUnlisted;
    std::size_t m_size = 0;
    std::vector<DeviceRecord> m_rows;
    std::unordered_set<std::string> m_keys; // address text, NUL, MAC text
    std::unordered_map<std::string, std::size_t> m_macRows;      // MAC text and sender -> first row of both
    std::unordered_map<std::string, std::size_t> m_endpointRows; // ONVIF endpoint and sender -> its row
    std::unordered_map<std::size_t, OnvifDetails> m_onvifOnly;    // rows no family reply took over
    std::vector<uint64_t> m_unlisted;       // 0: an empty slot
    std::size_t m_unlistedCount = 0;
    uint64_t m_notListed = 0;
};

} // namespace trelvik

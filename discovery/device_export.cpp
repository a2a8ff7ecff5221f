#include "discovery/device_export.h"

#include "platform/ipv4.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <optional>

namespace trelvik {

namespace {

const std::array<const char*, kDeviceColumnCount> kJsonKeys{
    "index", "type", "model", "ip", "http_port", "rtsp_port", "mac", "channels", "mac_crc"};

bool IsNumberColumn(int column)
{
    return column == kColIndex || column == kColHttpPort || column == kColRtspPort || column == kColChannels ||
           column == kColMacCrc;
}

long long ToNumber(const std::string& text)
{
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The type column ends in the blank that stands before the (always empty) type extension.
std::string TypeWithoutBlank(const std::string& column)
{
    return column.ends_with(' ') ? column.substr(0, column.size() - 1) : column;
}

// One UTF-8 sequence at the start of `text`: its code point and length, or nothing
// when the bytes are not well-formed UTF-8 (overlong forms and surrogates included).
struct CodePoint {
    char32_t value;
    std::size_t length;
};

std::optional<CodePoint> DecodeUtf8(std::string_view text)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return CodePoint{lead, 1};
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4                                   ? 4
                                                                                          : 0;
    if (length == 0 || text.size() < length)
        return std::nullopt;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return CodePoint{value, length};
}

// Characters that move the cursor, start a terminal command or reorder the line,
// and the invisible ones, with which a text shown as 127.0.9.12 could be another.
bool SteersTerminal(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x00AD || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 0x0F];
}

// JSON keeps the exact texts; the characters that steer a terminal go out as \u
// escapes, which every JSON reader turns back into the same text.
std::string EscapeSteeringForJson(std::string_view json)
{
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size();) {
        std::optional<CodePoint> c = DecodeUtf8(json.substr(i));
        std::size_t length = c ? c->length : 1;
        if (c && c->value >= 0x20 && SteersTerminal(c->value))
            AppendHex(out, "\\u", static_cast<unsigned>(c->value), 4);
        else
            out.append(json.substr(i, length));
        i += length;
    }
    return out;
}

// What a spreadsheet takes for the start of a formula, the full-width forms
// (U+FF1D, U+FF0B, U+FF0D, U+FF20) included, which some of them read as the ASCII ones.
bool StartsLikeFormula(std::string_view text)
{
    if (text.empty())
        return false;
    if (std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        return true;
    for (std::string_view fullWidth : {"\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0"})
        if (text.starts_with(fullWidth))
            return true;
    return false;
}

// A "'" before every spot where a spreadsheet could start a cell with a formula:
// the field's start, and after each ";" or "," for one that splits there.
std::string GuardFormulas(std::string_view text)
{
    std::string guarded;
    guarded.reserve(text.size() + 1);
    for (std::size_t i = 0; i <= text.size(); ++i) {
        bool cellStart = i == 0 || text[i - 1] == ';' || text[i - 1] == ',';
        if (cellStart && StartsLikeFormula(text.substr(i)))
            guarded += '\'';
        if (i < text.size())
            guarded += text[i];
    }
    return guarded;
}

nlohmann::ordered_json DeviceJson(const DeviceRecord& row)
{
    nlohmann::ordered_json item;
    // A field an ONVIF device does not report is null, not a made-up 0.
    auto number = [&row](int column) -> nlohmann::ordered_json {
        if (row.texts[column].empty())
            return nullptr;
        return ToNumber(row.texts[column]);
    };
    item["index"] = ToNumber(row.texts[kColIndex]);
    item["type"] = TypeWithoutBlank(row.texts[kColType]);
    item["model"] = row.texts[kColModel];
    item["ip"] = row.texts[kColIp];
    item["http_port"] = number(kColHttpPort);
    item["rtsp_port"] = number(kColRtspPort);
    item["mac"] = row.texts[kColMac];
    item["channels"] = number(kColChannels);
    item["mac_crc"] = number(kColMacCrc);
    item["device_info"] = row.dwDeviceInfo;
    if (row.replyFrom != 0)
        item["reply_from"] = FormatDottedIp(row.replyFrom);
    else
        item["reply_from"] = nullptr;
    item["via"] = ReplyViaName(row.via);
    item["protocol"] = ProtocolName(row.protocol);
    if (!row.onvif.endpoint.empty()) {
        item["name"] = row.onvif.name;
        item["endpoint"] = row.onvif.endpoint;
        item["xaddrs"] = row.onvif.xaddrs;
        item["scopes"] = row.onvif.scopes;
    }
    // What the camera said of itself, when it was asked: null for one that did not answer.
    if (const std::optional<OnvifIdentity>& identity = row.onvif.identity) {
        item["manufacturer"] = identity->manufacturer;
        item["firmware"] = identity->firmware;
        item["serial"] = identity->serial;
        item["clock_offset_s"] = identity->clockOffset;
    } else if (!row.onvif.identityError.empty()) {
        item["manufacturer"] = nullptr;
        item["firmware"] = nullptr;
        item["serial"] = nullptr;
        item["clock_offset_s"] = nullptr;
        item["onvif_error"] = row.onvif.identityError;
    }
    return item;
}

// Replacement characters stand for undecodable device bytes; never fail the dump on them.
std::string DumpJson(const nlohmann::ordered_json& json, int indent)
{
    return EscapeSteeringForJson(json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

const char* ProtocolName(DeviceProtocol protocol)
{
    return protocol == DeviceProtocol::kOnvif ? "onvif" : "family";
}

std::string TerminalSafeText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::optional<CodePoint> c = DecodeUtf8(utf8.substr(i));
        if (!c) {
            AppendHex(out, "\\x", static_cast<unsigned char>(utf8[i]), 2);
            ++i;
            continue;
        }
        if (c->value < 0x20 || c->value == 0x7F)
            AppendHex(out, "\\x", static_cast<unsigned>(c->value), 2);
        else if (SteersTerminal(c->value))
            AppendHex(out, "\\u", static_cast<unsigned>(c->value), 4);
        else if (c->value == '\\')
            out += "\\\\";
        else
            out.append(utf8.substr(i, c->length));
        i += c->length;
    }
    return out;
}

void PrintDeviceJson(std::ostream& out, const std::vector<DeviceRecord>& rows)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DeviceRecord& row : rows)
        list.push_back(DeviceJson(row));
    out << DumpJson(list, 2) << '\n';
}

void PrintDeviceEventJson(std::ostream& out, std::string_view event, const DeviceRecord& row)
{
    out << DeviceEventJsonText(event, row) << '\n';
}

std::string DeviceJsonText(const DeviceRecord& row)
{
    return DumpJson(DeviceJson(row), -1);
}

std::string DeviceEventJsonText(std::string_view event, const DeviceRecord& row)
{
    nlohmann::ordered_json item;
    item["event"] = event;
    item.update(DeviceJson(row));
    return DumpJson(item, -1);
}

std::string CsvField(std::string_view text)
{
    bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return std::string(text);
    std::string field = "\"";
    for (char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    field += '"';
    return field;
}

std::string CsvTextField(std::string_view text)
{
    // Always quoted: a reader never has to guess where a device's text ends.
    std::string field = "\"";
    for (char c : GuardFormulas(TerminalSafeText(text))) {
        if (c == '"')
            field += '"';
        field += c;
    }
    field += '"';
    return field;
}

void PrintDeviceCsv(std::ostream& out, const std::vector<DeviceRecord>& rows, bool onvifDetails)
{
    for (int c = 0; c < kDeviceColumnCount; ++c)
        out << kJsonKeys[c] << ',';
    out << "device_info,protocol" << (onvifDetails ? ",manufacturer,firmware,serial,clock_offset_s" : "") << "\n";
    for (const DeviceRecord& row : rows) {
        // Numbers stay numbers (a port of -1 is no formula); every text is a device's and is guarded.
        for (int c = 0; c < kDeviceColumnCount; ++c) {
            if (IsNumberColumn(c))
                out << CsvField(row.texts[c]) << ',';
            else
                out << CsvTextField(c == kColType ? TypeWithoutBlank(row.texts[c]) : row.texts[c]) << ',';
        }
        out << row.dwDeviceInfo << ',' << ProtocolName(row.protocol);
        if (onvifDetails) {
            if (const std::optional<OnvifIdentity>& identity = row.onvif.identity)
                out << ',' << CsvTextField(identity->manufacturer) << ',' << CsvTextField(identity->firmware) << ','
                    << CsvTextField(identity->serial) << ',' << identity->clockOffset;
            else
                out << ",,,,";
        }
        out << '\n';
    }
}

} // namespace trelvik

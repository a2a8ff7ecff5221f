#pragma once

#include "discovery/device_record.h"
#include "netconfig/address_plan.h"
#include "netconfig/modify_ip.h"
#include "netconfig/plan_file.h"
#include "netconfig/target_clash.h"
#include "platform/icmp_echo.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

class SearchSession;

enum class BatchOutcome {
    kPlanned,      // to be sent; no outcome yet
    kMoved,        // sent and seen at the new address
    kUnchanged,    // already at its planned address; nothing sent
    kNotConfirmed, // sent, not seen at the new address
    kNotFound,     // no such MAC in the search
    kNoAddress,    // the range ran out
    kAmbiguous,    // its pick leaves more than one row (see BatchEntry::clash); nothing sent
};

// "moved", "unchanged", ... as the CLI prints them ("planned" before the run).
std::string_view BatchOutcomeName(BatchOutcome outcome);

// One device of a batch re-addressing.
struct BatchEntry {
    std::string mac; // as the list shows it, or as given when not found
    uint32_t from = 0;
    uint32_t to = 0; // 0: no new address
    uint8_t macCrc = 0;
    BatchOutcome outcome = BatchOutcome::kNotFound;
    TargetClash clash; // the rows that make it kAmbiguous, as indices into the rows it was picked from
    // A plan line's own values; not given, the batch's settings.
    std::optional<uint32_t> mask;
    std::optional<uint32_t> gateway;
    std::optional<uint32_t> dns;
    uint32_t replyFrom = 0; // where its row's reply came from: a unicast request goes there
};

// The outcome of `entry` as a front end's 结果 column shows it, in the language in
// use: while only planned, where a unicast request goes when its reply came from
// another address than it reports (else empty); an ambiguous entry names the rows
// (numbers of `listed`) that it cannot be told apart from.
std::string BatchOutcomeText(const BatchEntry& entry, const std::vector<DeviceRecord>& listed);
// Why an ambiguous entry was not sent, or where a planned one's request goes, for
// its tooltip; empty for any other.
std::string BatchOutcomeNote(const BatchEntry& entry, const std::vector<DeviceRecord>& listed);

// A batch field as typed: a strict dotted address, blanks around it dropped; an
// empty field, where `mayBeEmpty` (gateway, DNS), reads as 0 and is left to the
// set-ip default. None when the text is no address.
std::optional<uint32_t> ReadBatchField(std::string_view text, bool mayBeEmpty);

struct BatchSettings {
    uint32_t start = 0;
    uint32_t mask = kDefaultNetMask;
    uint32_t gateway = 0; // 0: the new address with last octet 1, as set-ip fills it in
    uint32_t dns = 0;
    std::chrono::milliseconds checkTimeout = kDefaultPingTimeout;
    // Plan, check, plan again past the taken addresses: at most this many checks.
    int maxCheckRounds = 8;
};

// The list's form of a MAC text typed with ':' or '-' in either case
// ("AA:BB:CC:DD:EE:0F"); empty when the text is not a MAC.
std::string NormalizeMac(std::string_view text);

// The listed devices with these MACs, in the order given (a MAC given twice counts
// once); a MAC the list lacks gives a kNotFound entry. A device whose MAC stands in
// several rows, or whose current address and check value another row shares, gives
// a kAmbiguous entry (its `from` is empty when its MAC names several addresses).
std::vector<BatchEntry> PickDevicesByMac(const std::vector<DeviceRecord>& rows, const std::vector<std::string>& macs);
// Every listed device, in list order, by the same rules (one entry per MAC).
std::vector<BatchEntry> PickAllDevices(const std::vector<DeviceRecord>& rows);
// The devices of these rows, in the order given, by the same rules.
std::vector<BatchEntry> PickRows(const std::vector<DeviceRecord>& rows, const std::vector<std::size_t>& picked);

// Whether `settings` may be planned for these entries, by the new-address rule: the
// mask, the kind of the start address (under the mask the whole range is of that
// kind), and for each device that gets an address, the start's kind for it (loopback
// only for a device on loopback). With no entries only what holds for any device is
// checked. The first fault found, and its message naming the address.
struct BatchSettingsCheck {
    NewAddressFault fault = NewAddressFault::kNone;
    std::string message; // empty when the settings hold
};
BatchSettingsCheck CheckBatchSettings(const BatchSettings& settings, const std::vector<BatchEntry>& entries);

// Checks addresses all at once; one result per address, in their order.
using BatchAddressChecker = std::function<std::vector<PingResult>(const std::vector<uint32_t>&)>;
// The ICMP echo check, `timeout` for the lot.
BatchAddressChecker IcmpAddressChecker(std::chrono::milliseconds timeout = kDefaultPingTimeout);

struct BatchCheckReport {
    std::size_t checked = 0; // addresses checked
    std::size_t taken = 0;   // of them answered (or could not be checked)
    int rounds = 0;
    bool unavailable = false; // no ICMP socket: nothing was planned
    PingResult failure;       // the first check that could not be made, if any
};

// Plans a new address for each found entry (kPlanned, kUnchanged or kNoAddress)
// among the listed `rows`. With a checker, the planned addresses are checked
// together and planned again past those that answer, until a plan holds only
// checked free addresses or the rounds run out (the rest then get kNoAddress).
// An address that could not be checked counts as taken. No check without a checker.
BatchCheckReport PlanBatch(std::vector<BatchEntry>& entries, const std::vector<DeviceRecord>& rows,
                           const BatchSettings& settings, const BatchAddressChecker& check);

// The MACs of a plan's lines, in their order, for PickDevicesByMac.
std::vector<std::string> PlanMacs(const std::vector<PlanLine>& lines);

// Gives each found entry the address its plan line names (matched by MAC), with the
// line's mask, gateway and DNS where given and `settings`' otherwise: kUnchanged
// where the device already holds it, kNoAddress where another listed row reports
// it or (with a checker) it answered the address check or could not be checked,
// kPlanned otherwise. A line whose values the rules of set-ip refuse for its
// device makes the whole plan invalid: that line's error comes back, and the
// entries are not to be sent.
std::optional<PlanFileError> PlanBatchFromLines(std::vector<BatchEntry>& entries, const std::vector<DeviceRecord>& rows,
                                                const std::vector<PlanLine>& lines, const BatchSettings& settings,
                                                const BatchAddressChecker& check, BatchCheckReport& report);

// The edit form sent to a planned entry: its new address, the mask, gateway and
// DNS with the defaults of set-ip filled in.
NetworkForm BatchForm(const BatchEntry& entry, const BatchSettings& settings);

// Sends each kPlanned entry its set-network request through the session (the
// request, interfaces and pauses of set-ip), then searches again for `wait` and
// marks each as kMoved or kNotConfirmed. An entry whose form the rules of set-ip
// refuse is not sent and gets kNoAddress. The requests go out together, their
// pauses overlapping (SendModifyIpBatch); `sent`, when given, is then called for
// each entry sent. Returns the sockets the requests went out on (0: none, nothing sent).
std::size_t RunBatch(SearchSession& session, std::vector<BatchEntry>& entries, const BatchSettings& settings,
                     std::chrono::milliseconds wait, const std::function<void(const BatchEntry&)>& sent = {});

// Whether every entry ended kMoved or kUnchanged.
bool BatchSucceeded(const std::vector<BatchEntry>& entries);

} // namespace trelvik

/*
 * Gives a group of listed devices new addresses in stages that share one vector of BatchEntry.
 * Picking turns rows or MAC texts into entries, planning fills in `to`, and RunBatch sends the
 * requests and searches again to see where the devices ended up. The outcome in each entry steers
 * this: a stage skips entries whose outcome rules them out and leaves the outcome that the next
 * stage reads. Addresses come either from a start address, planned again around those that answer
 * a check (PlanBatch), or from the lines of a plan file (PlanBatchFromLines). Planning must
 * precede RunBatch, which sends kPlanned entries alone.
 */
#include "netconfig/address_batch.h"

#include "discovery/search_session.h"
#include "discovery/search_targets.h"
#include "platform/ipv4.h"
#include "platform/language.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace trelvik {

namespace {

// `index` must be a valid position in `rows`; the callers see to that. The whole list is needed,
// not just the row, because a clash shows only in comparison with the other rows.
BatchEntry EntryFor(const std::vector<DeviceRecord>& rows, std::size_t index)
{
    const DeviceRecord& row = rows[index];
    BatchEntry entry{row.Mac(), ParseDottedIp(row.Ip()), 0, MacCheckValueOf(row), BatchOutcome::kPlanned, {}};
    entry.replyFrom = row.replyFrom;
    entry.clash = FindTargetClash(rows, index);
    if (entry.clash.Ambiguous()) {
        entry.outcome = BatchOutcome::kAmbiguous;
        // Which of its rows' addresses is the device's own cannot be told.
        if (entry.clash.sameMac.size() > 1)
            entry.from = 0;
    }
    return entry;
}

// Entries left at kNoAddress or kUnchanged by an earlier plan still pass, so the same vector can
// be planned again with other settings.
bool IsPlannable(const BatchEntry& entry)
{
    return entry.outcome != BatchOutcome::kNotFound && entry.outcome != BatchOutcome::kAmbiguous;
}

// The devices go in entry order with the unplannable ones left out. PlanBatch walks the resulting
// plan with the same filter, so the two must stay in step.
AddressPlanRequest PlanRequest(const std::vector<BatchEntry>& entries, const std::vector<DeviceRecord>& rows,
                               const BatchSettings& settings)
{
    AddressPlanRequest request;
    for (const BatchEntry& entry : entries)
        if (IsPlannable(entry))
            request.devices.push_back({entry.mac, entry.from});
    // All rows are listed, also those of devices not picked or ambiguous, so that the planner
    // knows which addresses are in use.
    for (const DeviceRecord& row : rows)
        request.listed.push_back({row.Mac(), ParseDottedIp(row.Ip())});
    request.start = settings.start;
    request.mask = settings.mask;
    request.gateway = settings.gateway;
    request.dns = settings.dns;
    return request;
}

// Addresses checked beside the plan in each round, at least.
constexpr std::size_t kMinSpareChecks = 8;

// No socket at all: every further check would fail the same way.
bool IsSocketFailure(const PingResult& result)
{
    // Failures such as kSendFailed or kNotResolved are left out: they may concern one address, and
    // the next check can still succeed.
    return result.failure == PingFailure::kNotPermitted || result.failure == PingFailure::kNoSocket;
}

// The form as typed, before the defaults of set-ip.
NetworkForm RawForm(const BatchEntry& entry, const BatchSettings& settings)
{
    NetworkForm form;
    form.origIp = entry.from;
    form.newIp = entry.to;
    // An optional that holds 0 counts as given: a plan line with gateway 0 yields 0 here, even
    // when the settings name 192.168.1.1.
    form.netMask = entry.mask.value_or(settings.mask);
    form.gateway = entry.gateway.value_or(settings.gateway);
    form.dns = entry.dns.value_or(settings.dns);
    form.macCrc = entry.macCrc;
    form.replyFrom = entry.replyFrom;
    return form;
}

} // namespace

std::string_view BatchOutcomeName(BatchOutcome outcome)
{
    switch (outcome) {
    case BatchOutcome::kPlanned:
        return "planned";
    case BatchOutcome::kMoved:
        return "moved";
    case BatchOutcome::kUnchanged:
        return "unchanged";
    case BatchOutcome::kNotConfirmed:
        return "not_confirmed";
    case BatchOutcome::kNotFound:
        return "not_found";
    case BatchOutcome::kNoAddress:
        return "no_address";
    case BatchOutcome::kAmbiguous:
        return "ambiguous";
    }
    // Reached only by a value outside the enum. Without a default case, the compiler can warn when
    // a new outcome has no name here.
    return "";
}

std::string NormalizeMac(std::string_view text)
{
    // Six pairs of digits and five separators make 17 characters, with the separators at indices
    // 2, 5, 8, 11 and 14, where i % 3 is 2. So "aa-bb-cc-dd-ee-0f" becomes "AA:BB:CC:DD:EE:0F"; a
    // text mixing both separators is accepted too.
    if (text.size() != 17)
        return {};
    std::string mac(text);
    for (std::size_t i = 0; i < mac.size(); ++i) {
        char& c = mac[i];
        if (i % 3 == 2) {
            if (c != ':' && c != '-')
                return {};
            c = ':';
        } else {
            // The cast matters: a negative char passed to isxdigit or toupper is undefined
            // behaviour.
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return {};
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return mac;
}

std::vector<BatchEntry> PickDevicesByMac(const std::vector<DeviceRecord>& rows, const std::vector<std::string>& macs)
{
    std::vector<BatchEntry> entries;
    std::unordered_set<std::string> seen;
    for (const std::string& given : macs) {
        std::string mac = NormalizeMac(given);
        // Duplicates are found on the normalized form, so "aa-bb-cc-dd-ee-0f" and
        // "AA:BB:CC:DD:EE:0F" give one entry. A text that is no MAC is compared as typed and keeps
        // that form in its kNotFound entry.
        if (!seen.insert(mac.empty() ? given : mac).second)
            continue;
        // The emptiness test keeps a text that is no MAC from matching a row whose own MAC cannot
        // be read, as both normalize to empty. The first match is enough: EntryFor looks for
        // further rows of the same device.
        auto row = std::find_if(rows.begin(), rows.end(), [&](const DeviceRecord& r) {
            return !mac.empty() && NormalizeMac(r.Mac()) == mac;
        });
        if (row == rows.end())
            entries.push_back({mac.empty() ? given : mac, 0, 0, 0, BatchOutcome::kNotFound, {}});
        else
            entries.push_back(EntryFor(rows, static_cast<std::size_t>(row - rows.begin())));
    }
    return entries;
}

std::vector<BatchEntry> PickRows(const std::vector<DeviceRecord>& rows, const std::vector<std::size_t>& picked)
{
    std::vector<BatchEntry> entries;
    std::unordered_set<std::string> seen;
    // The range test must come first, as it guards rows[index]; a stale index is dropped silently.
    // Of several picked rows with one MAC key, the first gives the entry.
    for (std::size_t index : picked)
        if (index < rows.size() && seen.insert(MacKey(rows[index].Mac())).second)
            entries.push_back(EntryFor(rows, index));
    return entries;
}

std::vector<BatchEntry> PickAllDevices(const std::vector<DeviceRecord>& rows)
{
    std::vector<std::size_t> all(rows.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return PickRows(rows, all);
}

BatchSettingsCheck CheckBatchSettings(const BatchSettings& settings, const std::vector<BatchEntry>& entries)
{
    BatchSettingsCheck check;
    // `current` is the device address the message may name; the mask check concerns no device and
    // passes 0.
    auto refuse = [&](NewAddressFault fault, uint32_t current) {
        check.fault = fault;
        check.message = NewAddressFaultMessage(fault, settings.start, settings.mask, current);
        return check;
    };
    if (NewAddressFault fault = CheckNetMask(settings.mask); fault != NewAddressFault::kNone)
        return refuse(fault, 0);
    // Judged as for a device on the start's own kind: what no device may hold.
    if (NewAddressFault fault = CheckAddressKind(settings.start, settings.start); fault != NewAddressFault::kNone)
        return refuse(fault, settings.start);
    for (const BatchEntry& entry : entries) {
        if (!IsPlannable(entry))
            continue;
        if (NewAddressFault fault = CheckAddressKind(settings.start, entry.from); fault != NewAddressFault::kNone)
            return refuse(fault, entry.from);
    }
    return check;
}

BatchAddressChecker IcmpAddressChecker(std::chrono::milliseconds timeout)
{
    // The timeout is captured by value, so the checker can outlive this call. Results are matched
    // to addresses by position, so the order must be kept.
    return [timeout](const std::vector<uint32_t>& addresses) {
        std::vector<std::string> texts;
        texts.reserve(addresses.size());
        for (uint32_t address : addresses)
            texts.push_back(FormatDottedIp(address));
        return PingAddresses(texts, timeout);
    };
}

// Alternates between planning and checking until a plan needs no further check. Entries are
// written only after the loop, from the last plan made, so the rounds before leave no trace in
// them.
BatchCheckReport PlanBatch(std::vector<BatchEntry>& entries, const std::vector<DeviceRecord>& rows,
                           const BatchSettings& settings, const BatchAddressChecker& check)
{
    BatchCheckReport report;
    AddressPlanRequest request = PlanRequest(entries, rows, settings);
    std::set<uint32_t> checked, taken;
    // Captured by reference: addresses added to `taken` after a round are seen by the next
    // PlanAddresses call. This must be set before withSpares is copied from the request, so that
    // both plans avoid the same addresses.
    request.taken = [&taken](uint32_t address) { return taken.count(address) > 0; };
    std::vector<PlannedAddress> plan;
    std::vector<uint32_t> unchecked;
    // Spare addresses beyond the plan are checked in the same round: a taken address
    // among the planned ones then costs no second time-out.
    std::size_t devices = request.devices.size();
    // The spares are appended after the real devices, at least 8 of them or a quarter of the
    // devices: 10 devices get 8 spares, 100 get 25. Their names begin with a control character and
    // so cannot equal a MAC.
    AddressPlanRequest withSpares = request;
    // Spares stand at the subnet's network address: of the start's kind, never handed out.
    for (std::size_t i = 0; i < std::max<std::size_t>(kMinSpareChecks, devices / 4); ++i)
        withSpares.devices.push_back({"\x01spare" + std::to_string(i), settings.start & settings.mask});
    for (;;) {
        plan = PlanAddresses(request);
        unchecked.clear();
        // Addresses already checked are not asked again. When a taken address is replaced by a
        // spare found free in an earlier round, nothing is left to check and the loop ends.
        for (const PlannedAddress& p : plan)
            if (p.step == PlanStep::kMove && !checked.count(p.to))
                unchecked.push_back(p.to);
        // This test stands after planning, so once the last permitted round is done one more plan
        // is still made from its results. What that plan holds unchecked stays in `unchecked` for
        // the code below.
        if (!check || unchecked.empty() || report.rounds >= settings.maxCheckRounds)
            break;
        std::vector<PlannedAddress> spares = PlanAddresses(withSpares);
        // The first `devices` results belong to the real devices, handled above, so the scan
        // starts past them. With 2 devices to move, the first round checks at most 2 + 8 = 10
        // addresses.
        for (std::size_t i = devices; i < spares.size(); ++i)
            if (spares[i].step == PlanStep::kMove && !checked.count(spares[i].to))
                unchecked.push_back(spares[i].to);
        std::vector<PingResult> results = check(unchecked);
        ++report.rounds;
        for (std::size_t i = 0; i < unchecked.size(); ++i) {
            // A checker that returns too few results does not cause a read past the end; a default
            // PingResult stands in for each one absent.
            const PingResult& result = i < results.size() ? results[i] : PingResult{};
            checked.insert(unchecked[i]);
            // Spares count as well, so the report can show more addresses checked than there are
            // devices.
            ++report.checked;
            if (result.outcome == PingOutcome::kNoAnswer)
                continue;
            taken.insert(unchecked[i]);
            ++report.taken;
            if (result.outcome == PingOutcome::kNotChecked && report.failure.failure == PingFailure::kNone)
                report.failure = result;
        }
        // Leaves before any entry is written: outcomes and `to` stay as they came in. Callers must
        // look at `unavailable` before using the entries.
        if (IsSocketFailure(report.failure)) {
            report.unavailable = true;
            return report;
        }
    }
    std::set<uint32_t> left(unchecked.begin(), unchecked.end()); // planned, never checked
    auto next = plan.begin();
    for (BatchEntry& entry : entries) {
        if (!IsPlannable(entry))
            continue;
        // The iterator moves only for plannable entries, the same ones PlanRequest passed on. It
        // relies on PlanAddresses giving one result per device, in request order.
        const PlannedAddress& p = *next++;
        entry.to = p.to;
        if (p.step == PlanStep::kUnchanged)
            entry.outcome = BatchOutcome::kUnchanged;
        else if (p.step == PlanStep::kNoAddress || (check && left.count(p.to)))
            entry.outcome = BatchOutcome::kNoAddress;
        else
            entry.outcome = BatchOutcome::kPlanned;
        // Keeps the rule that an entry without an address has `to` at 0, also where the plan had
        // named an address that was never checked.
        if (entry.outcome == BatchOutcome::kNoAddress)
            entry.to = 0;
    }
    return report;
}

std::vector<std::string> PlanMacs(const std::vector<PlanLine>& lines)
{
    std::vector<std::string> macs;
    macs.reserve(lines.size());
    for (const PlanLine& line : lines)
        macs.push_back(line.mac);
    return macs;
}

// Works in two passes over the entries: the first copies and judges the lines' values, the second
// settles each outcome and gathers the addresses to check. When an error is returned, entries
// handled before it already carry their lines' values.
std::optional<PlanFileError> PlanBatchFromLines(std::vector<BatchEntry>& entries, const std::vector<DeviceRecord>& rows,
                                                const std::vector<PlanLine>& lines, const BatchSettings& settings,
                                                const BatchAddressChecker& check, BatchCheckReport& report)
{
    // Holds pointers into `lines`, used only during this call. Of two lines with one MAC the first
    // wins, since emplace keeps the existing key. The lookup uses the normalized form, so line.mac
    // must be in that form.
    std::unordered_map<std::string, const PlanLine*> byMac;
    for (const PlanLine& line : lines)
        byMac.emplace(line.mac, &line);
    // Every line is judged before any entry is planned: half a plan is never sent.
    for (BatchEntry& entry : entries) {
        if (!IsPlannable(entry))
            continue;
        auto line = byMac.find(NormalizeMac(entry.mac));
        if (line == byMac.end()) {
            // Takes the entry out of the second pass as well, through IsPlannable.
            entry.outcome = BatchOutcome::kNotFound;
            continue;
        }
        entry.to = line->second->ip;
        entry.mask = line->second->mask;
        entry.gateway = line->second->gateway;
        entry.dns = line->second->dns;
        ModifyIpDecision decision = CheckModifyIpForm(RawForm(entry, settings));
        // Any action other than a refusal passes here; RunBatch later takes the form through
        // ConfirmModifyIpForm. The error returned is the first in entry order.
        if (decision.action == ModifyIpAction::kRefuse) {
            std::string number = std::to_string(line->second->line);
            return PlanFileError{line->second->line, FillText(Tr("第 %1 行：%2"), {number, decision.message})};
        }
    }
    std::vector<BatchEntry*> toCheck;
    for (BatchEntry& entry : entries) {
        if (!IsPlannable(entry))
            continue;
        if (entry.to == entry.from) {
            entry.outcome = BatchOutcome::kUnchanged;
            continue;
        }
        // The device's own row is no obstacle, hence the MAC comparison. Another device's row is,
        // even if that device moves away in the same batch: with A going from .10 to .11 and B
        // from .11 to .12, A gets kNoAddress because B is still listed at .11.
        auto holder = std::find_if(rows.begin(), rows.end(), [&](const DeviceRecord& row) {
            return ParseDottedIp(row.Ip()) == entry.to && MacKey(row.Mac()) != MacKey(entry.mac);
        });
        if (holder != rows.end()) {
            entry.outcome = BatchOutcome::kNoAddress;
            entry.to = 0;
            continue;
        }
        entry.outcome = BatchOutcome::kPlanned;
        // The pointers stay valid because `entries` is not resized in this function.
        toCheck.push_back(&entry);
    }
    if (!check || toCheck.empty())
        return std::nullopt;
    std::vector<uint32_t> addresses;
    for (const BatchEntry* entry : toCheck)
        addresses.push_back(entry->to);
    std::vector<PingResult> results = check(addresses);
    // One round is all there is: the file fixes the addresses, so a taken one has no substitute to
    // plan.
    report.rounds = 1;
    for (std::size_t i = 0; i < toCheck.size(); ++i) {
        const PingResult& result = i < results.size() ? results[i] : PingResult{};
        ++report.checked;
        if (result.outcome == PingOutcome::kNoAnswer)
            continue;
        ++report.taken;
        if (result.outcome == PingOutcome::kNotChecked && report.failure.failure == PingFailure::kNone)
            report.failure = result;
        toCheck[i]->outcome = BatchOutcome::kNoAddress;
        toCheck[i]->to = 0;
    }
    if (IsSocketFailure(report.failure)) {
        report.unavailable = true;
        // Here every entry awaiting the check loses its address, whatever its own result was, so
        // none is left to be sent.
        for (BatchEntry* entry : toCheck)
            entry->outcome = BatchOutcome::kNoAddress, entry->to = 0;
    }
    return std::nullopt;
}

// Gives back the form whatever the decision's action is. RunBatch makes the same call but looks at
// the action before sending.
NetworkForm BatchForm(const BatchEntry& entry, const BatchSettings& settings)
{
    // The batch was confirmed as a whole: a gateway outside a device's /24 is not asked about again.
    return ConfirmModifyIpForm(RawForm(entry, settings)).form;
}

// Entries refused by the rules leave kPlanned before anything is sent, so from then on kPlanned
// means "in this send". Once past the early return, the final loop turns each of them into kMoved
// or kNotConfirmed.
std::size_t RunBatch(SearchSession& session, std::vector<BatchEntry>& entries, const BatchSettings& settings,
                     std::chrono::milliseconds wait, const std::function<void(const BatchEntry&)>& sent)
{
    std::vector<NetworkForm> forms;
    std::vector<const BatchEntry*> sending;
    for (BatchEntry& entry : entries) {
        if (entry.outcome != BatchOutcome::kPlanned)
            continue;
        ModifyIpDecision decision = ConfirmModifyIpForm(RawForm(entry, settings));
        if (decision.action != ModifyIpAction::kSend) {
            entry.outcome = BatchOutcome::kNoAddress;
            entry.to = 0;
            continue;
        }
        forms.push_back(decision.form);
        sending.push_back(&entry);
    }
    if (forms.empty())
        return 0;
    std::size_t sockets = SendModifyIpBatch(session.Transport(), forms);
    // Called after the whole batch was handed over, not between requests; the entries are still
    // kPlanned at this point.
    if (sent)
        for (const BatchEntry* entry : sending)
            sent(*entry);
    // Routers pass no local search: a device moved to another subnet is asked at its new address.
    SearchTargetPlan plan = session.TargetPlan();
    std::vector<LocalSubnet> subnets = session.Transport().LocalSubnets();
    std::vector<uint32_t> routed;
    for (const BatchEntry& entry : entries)
        if (entry.outcome == BatchOutcome::kPlanned && !OnLocalSubnet(entry.to, subnets))
            routed.push_back(entry.to);
    if (!routed.empty()) {
        SearchTargetPlan confirm = plan;
        AddTargetAddresses(confirm.targets, routed);
        session.SetTargetPlan(std::move(confirm));
    }
    session.Search(wait);
    // The extra targets serve this one search; the session gets its former plan back so that later
    // searches do not ask them again.
    if (!routed.empty())
        session.SetTargetPlan(std::move(plan));
    const std::vector<DeviceRecord>& rows = session.Devices().Rows();
    for (BatchEntry& entry : entries) {
        if (entry.outcome != BatchOutcome::kPlanned)
            continue;
        // MAC and new address must stand in the same row, so a row still showing the old address
        // confirms nothing. The MACs can be compared as they are because EntryFor copied entry.mac
        // from a row.
        bool seen = std::any_of(rows.begin(), rows.end(), [&](const DeviceRecord& row) {
            return row.Mac() == entry.mac && ParseDottedIp(row.Ip()) == entry.to;
        });
        entry.outcome = seen ? BatchOutcome::kMoved : BatchOutcome::kNotConfirmed;
    }
    return sockets;
}

bool BatchSucceeded(const std::vector<BatchEntry>& entries)
{
    // An empty batch counts as a success, as all_of is true for an empty range.
    return std::all_of(entries.begin(), entries.end(), [](const BatchEntry& e) {
        return e.outcome == BatchOutcome::kMoved || e.outcome == BatchOutcome::kUnchanged;
    });
}

namespace {

// The rows to name, as the message does: those sharing the MAC when it repeats.
const std::vector<std::size_t>& ClashRows(const TargetClash& clash)
{
    // Returns a reference into `clash`, so the result must not outlive the entry that holds it.
    return clash.sameMac.size() > 1 ? clash.sameMac : clash.sameTarget;
}

} // namespace

std::string BatchOutcomeText(const BatchEntry& entry, const std::vector<DeviceRecord>& listed)
{
    switch (entry.outcome) {
    case BatchOutcome::kPlanned:
        // Empty until the run ends: the dialogs wait for an outcome here, and where
        // the request goes is the note's (the LAN's broadcast reaches it anyway).
        return {};
    case BatchOutcome::kMoved:
        return Tr("已修改");
    case BatchOutcome::kUnchanged:
        return Tr("无需修改");
    case BatchOutcome::kNotConfirmed:
        return Tr("未确认");
    case BatchOutcome::kNotFound:
        return Tr("未找到");
    case BatchOutcome::kNoAddress:
        return Tr("无可用地址");
    case BatchOutcome::kAmbiguous:
        return FillText(Tr("无法区分，未发送 (序号 %1)"), {ClashRowNumbers(ClashRows(entry.clash), listed)});
    }
    return {};
}

std::string BatchOutcomeNote(const BatchEntry& entry, const std::vector<DeviceRecord>& listed)
{
    if (entry.outcome == BatchOutcome::kPlanned)
        return UnicastAddressNote(entry.from, entry.replyFrom);
    return entry.outcome == BatchOutcome::kAmbiguous ? TargetClashMessage(entry.clash, listed) : std::string();
}

std::optional<uint32_t> ReadBatchField(std::string_view text, bool mayBeEmpty)
{
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    std::size_t first = text.find_first_not_of(kBlanks);
    text = first == std::string_view::npos ? std::string_view()
                                           : text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    // 0 and no value differ: 0 means the field was left blank, while nullopt marks text the caller
    // has to reject.
    if (text.empty() && mayBeEmpty)
        return 0u;
    return ParseIpv4Strict(text);
}

} // namespace trelvik

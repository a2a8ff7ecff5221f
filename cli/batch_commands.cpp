// set-ip-range: re-addresses many devices in one run.
#include "cli/cli_context.h"
#include "cli/output_format.h"
#include "discovery/search_session.h"
#include "discovery/search_targets.h"
#include "netconfig/address_batch.h"
#include "netconfig/address_check.h"
#include "platform/ipv4.h"
#include "platform/local_interfaces.h"
#include "platform/terminal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>

namespace trelvik::cli {

namespace {

// The parsed options of one run, which RunSetIpRange reads. An empty string or list means the
// option was not given; the values set here are the defaults, and those of --mask, --wait and
// --format also appear in the help.
struct SetIpRangeArgs {
    std::string start;
    std::string mask = FormatDottedIp(kDefaultNetMask);
    // Left empty, this and dns reach the batch settings as 0, which by the options' help means
    // each new address with last octet 1.
    std::string gateway;
    std::string dns;
    double waitSeconds = 3;
    bool yes = false;
    bool noCheck = false;
    std::string format = "table";
    std::vector<std::string> interfaces;
    std::vector<std::string> targets;
    bool all = false;
    std::vector<std::string> macs;
    std::string plan; // a plan file, "-" for standard input
};

// The plan's text from standard input, or nothing (said) past kMaxPlanFileBytes.
std::optional<std::string> ReadStandardInputPlan()
{
    std::string text;
    char buffer[65536];
    // The last block is usually shorter than the buffer, which makes read() fail although bytes
    // arrived, so gcount() decides as well. A plan of 70000 bytes comes as 65536 and then 4464;
    // the third read gets 0 and ends the loop. Without the second test the tail would be dropped.
    while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
        // Tested after every block, so an endless input is given up at most one buffer past the
        // limit; a plan of exactly the limit passes. The shift by 20 turns bytes into whole MiB.
        if (text.size() > kMaxPlanFileBytes) {
            std::cerr << "trelvik-cli: the plan on standard input is larger than " << (kMaxPlanFileBytes >> 20)
                      << " MiB; nothing sent\n";
            return std::nullopt;
        }
    }
    return text;
}

// The plan file's lines, or nothing (said on standard error) when it cannot be
// read or one of its lines is invalid.
std::optional<std::vector<PlanLine>> ReadPlan(const std::string& path)
{
    PlanFile plan;
    if (path == "-") {
        std::optional<std::string> text = ReadStandardInputPlan();
        if (!text)
            return std::nullopt;
        plan = ParsePlanFile(*text);
    } else {
        plan = ReadPlanFile(path);
    }
    if (plan.error && plan.error->unread) {
        std::cerr << "trelvik-cli: cannot read the plan: " << TerminalSafeText(plan.error->message)
                  << "; nothing sent\n";
        return std::nullopt;
    }
    if (plan.error) {
        std::cerr << "trelvik-cli: " << TerminalSafeText(path == "-" ? "(standard input)" : path) << ": "
                  << TerminalSafeText(plan.error->message) << "; nothing sent\n";
        return std::nullopt;
    }
    return plan.lines;
}

// Parses one address option and names that option on standard error when the text is no dotted
// IPv4 address. The caller reads all its options before it tests the results, so several bad ones
// are reported in one run.
std::optional<uint32_t> ReadOption(const std::string& option, const std::string& text)
{
    std::optional<uint32_t> value = ParseIpv4Strict(text);
    if (!value)
        std::cerr << "trelvik-cli: " << option << " is not a dotted IPv4 address: '" << text << "'\n";
    return value;
}

std::string AddressText(uint32_t address)
{
    return address ? FormatDottedIp(address) : std::string();
}

// A planned device whose request goes by unicast to where its reply came from,
// which is not the address it reports: no local subnet holds its sender. One line
// under the table, so that the table keeps its columns.
std::string UnicastNote(const BatchEntry& e, const std::vector<LocalSubnet>& subnets)
{
    // Four cases need no note: an entry that will get no request, one without a recorded reply
    // source, one whose reply came from the address it reports, and one whose sender a local
    // subnet holds.
    if (e.outcome != BatchOutcome::kPlanned || e.replyFrom == 0 || e.replyFrom == e.from ||
        OnLocalSubnet(e.replyFrom, subnets))
        return {};
    return TerminalSafeText(e.mac) + ": its reply came from " + FormatDottedIp(e.replyFrom) +
           ", not from " + AddressText(e.from) + ": the request goes there by unicast\n";
}

// Column widths are the longest usual value and two spaces: 17 characters of MAC make 19, 15 of a
// dotted address make 17. setw holds for one value while left stays on the stream, so right is put
// back at the end for whoever writes to it next.
void PrintBatchTable(std::ostream& out, const std::vector<BatchEntry>& entries,
                     const std::vector<LocalSubnet>& subnets)
{
    out << std::left << std::setw(19) << "MAC" << std::setw(17) << "from" << std::setw(17) << "to" << "outcome\n";
    for (const BatchEntry& e : entries)
        out << std::setw(19) << TerminalSafeText(e.mac) << std::setw(17) << AddressText(e.from) << std::setw(17)
            << AddressText(e.to) << BatchOutcomeName(e.outcome) << "\n";
    out << std::right;
    for (const BatchEntry& e : entries)
        out << UnicastNote(e, subnets);
}

// Writes one array with an object per entry, in batch order. Starting from array() matters for an
// empty batch, which prints [] where a default json value would print null.
void PrintBatchJson(std::ostream& out, const std::vector<BatchEntry>& entries)
{
    nlohmann::json list = nlohmann::json::array();
    for (const BatchEntry& e : entries)
        list.push_back({{"mac", TerminalSafeText(e.mac)},
                        {"from", AddressText(e.from)},
                        {"to", AddressText(e.to)},
                        {"outcome", BatchOutcomeName(e.outcome)}});
    out << list.dump(2) << "\n";
}

// Why a device was left alone: the rows that could not be told from it.
void ReportAmbiguous(const BatchEntry& entry, const std::vector<DeviceRecord>& listed)
{
    std::cerr << "trelvik-cli: " << TerminalSafeText(entry.mac) << ": nothing sent, ";
    // sameMac counts the entry's own row too, so 2 or more makes the MAC itself ambiguous. That
    // reason is given first and alone. The indexes point into the list the entries were picked
    // from; another list, or the same one reordered, would name the wrong devices.
    if (entry.clash.sameMac.size() > 1) {
        std::cerr << "its MAC is listed " << entry.clash.sameMac.size() << " times, at";
        for (std::size_t index : entry.clash.sameMac)
            std::cerr << " " << TerminalSafeText(listed[index].Ip());
        std::cerr << "\n";
        return;
    }
    std::cerr << "the request (address " << FormatDottedIp(entry.from) << ", check value "
              << static_cast<int>(entry.macCrc) << ") would also reach";
    // Rows with the entry's own MAC are left out, since the line is to name the other devices the
    // request would reach.
    for (std::size_t index : entry.clash.sameTarget)
        if (MacKey(listed[index].Mac()) != MacKey(entry.mac))
            std::cerr << " " << TerminalSafeText(listed[index].Mac()) << " at " << TerminalSafeText(listed[index].Ip());
    std::cerr << "\n";
}

// --yes answers, a terminal is asked, anything else sends nothing.
bool BatchConfirmed(std::size_t requests, bool yes)
{
    if (yes)
        return true;
    std::string question = "send " + std::to_string(requests) + " set-network request(s)?";
    // A plan piped in through --plan - leaves standard input without a terminal, so such a run
    // needs --yes. Asking anyway would take the answer from whatever the pipe holds.
    if (StandardInputIsTerminal()) {
        if (AskOnTerminal(question))
            return true;
        std::cerr << "trelvik-cli: cancelled, nothing sent\n";
        return false;
    }
    std::cerr << "trelvik-cli: not confirmed, nothing sent (pass --yes to send)\n";
    return false;
}

// Checks what can be judged from the options, searches, picks devices, plans their addresses,
// shows the plan, asks, and only then sends. A return before RunBatch means that no device was
// given a new address, so a new step that can refuse belongs ahead of it.
int RunSetIpRange(const SetIpRangeArgs& args, const CliContext& context)
{
    const bool planned = !args.plan.empty();
    // Without a plan the test refuses both none and two ways of naming devices: neither gives
    // false == false, --all with a MAC gives true == true. With a plan, --all, MACs and --start
    // are each refused, since its lines already carry devices and addresses.
    if (planned ? (args.all || !args.macs.empty() || !args.start.empty()) : args.all == !args.macs.empty()) {
        std::cerr << "trelvik-cli: name the devices by MAC, or give --all, or give a --plan alone\n";
        return kExitUsage;
    }
    if (!planned && args.start.empty()) {
        std::cerr << "trelvik-cli: --start is required without --plan\n";
        return kExitUsage;
    }
    std::optional<std::vector<PlanLine>> plan;
    if (planned && !(plan = ReadPlan(args.plan)))
        return kExitUsage;
    for (const std::string& mac : args.macs)
        if (NormalizeMac(mac).empty()) {
            std::cerr << "trelvik-cli: not a MAC address (AA:BB:CC:DD:EE:FF or AA-BB-CC-DD-EE-FF): '"
                      << TerminalSafeText(mac) << "'\n";
            return kExitUsage;
        }
    BatchSettings settings;
    // A plan has no --start, so its first line's address fills settings.start; what
    // CheckBatchSettings says about that address is dropped below.
    std::optional<uint32_t> start = planned ? plan->front().ip : ReadOption("--start", args.start);
    std::optional<uint32_t> mask = ReadOption("--mask", args.mask);
    std::optional<uint32_t> gateway = args.gateway.empty() ? uint32_t{0} : ReadOption("--gateway", args.gateway);
    std::optional<uint32_t> dns = args.dns.empty() ? uint32_t{0} : ReadOption("--dns", args.dns);
    if (!start || !mask || !gateway || !dns)
        return kExitUsage;
    settings.start = *start;
    settings.mask = *mask;
    settings.gateway = *gateway;
    settings.dns = *dns;
    // What no device may be given is refused before the search; loopback needs the devices.
    // (a plan's lines are judged each for its device, after the search).
    BatchSettingsCheck refusal = CheckBatchSettings(settings, {});
    // For a plan just a fault in the mask counts here, because --mask serves the lines that give
    // none of their own.
    if (planned && refusal.fault != NewAddressFault::kMask)
        refusal = {};
    if (refusal.fault != NewAddressFault::kNone) {
        std::cerr << "trelvik-cli: " << refusal.message << "\n";
        return kExitUsage;
    }

    // Only the family's devices take a new address this way.
    std::optional<SearchSetup> setup =
        ReadSearchSetup({args.interfaces, args.targets, SearchProtocols{.family = true, .onvif = false}}, context);
    if (!setup)
        return kExitUsage;
    const std::vector<std::string>& allowed = setup->interfaces;
    CodePageConverter codec(context.settings.deviceCodePage);
    SearchSession session(AllowedInterfaces(allowed), codec);
    session.SetMaxDevices(setup->maxDevices);
    session.SetTargetPlan(*setup->plan);
    session.SetProtocols(setup->protocols);
    auto wait = std::chrono::milliseconds(static_cast<long long>(args.waitSeconds * 1000));
    if (session.Search(wait) == 0) {
        ReportNoSearchSocket(", nothing sent", allowed);
        return kExitFailure;
    }
    // A copy, because the entries' clash indexes and the planning refer to these rows, while the
    // session goes on to be used for the batch.
    const std::vector<DeviceRecord> listed = session.Devices().Rows();
    std::vector<BatchEntry> entries = args.all  ? PickAllDevices(listed)
                                      : planned ? PickDevicesByMac(listed, PlanMacs(*plan))
                                                : PickDevicesByMac(listed, args.macs);
    // Here the devices are known, so the rules that depend on them can be judged. A plan passes
    // with an empty result, since PlanBatchFromLines judges its lines.
    if (BatchSettingsCheck refusal = planned ? BatchSettingsCheck{} : CheckBatchSettings(settings, entries);
        refusal.fault != NewAddressFault::kNone) {
        std::cerr << "trelvik-cli: " << refusal.message << "\n";
        return kExitUsage;
    }
    for (const BatchEntry& entry : entries)
        if (entry.outcome == BatchOutcome::kAmbiguous)
            ReportAmbiguous(entry, listed);

    BatchAddressChecker check = args.noCheck ? BatchAddressChecker{} : IcmpAddressChecker(settings.checkTimeout);
    BatchCheckReport report;
    if (planned) {
        // One refused line stops the whole plan before anything is sent, so that no plan is
        // carried out in part because of a bad line.
        if (std::optional<PlanFileError> refused = PlanBatchFromLines(entries, listed, *plan, settings, check, report)) {
            std::cerr << "trelvik-cli: " << TerminalSafeText(args.plan == "-" ? "(standard input)" : args.plan)
                      << ": " << TerminalSafeText(refused->message) << "; nothing sent\n";
            return kExitUsage;
        }
    } else {
        report = PlanBatch(entries, listed, settings, check);
    }
    // Without a working check nothing is known about whether the addresses are free, so the run
    // ends here instead of guessing. The value of kExitNotChecked is 2, the same as kExitUsage, so
    // a script has to read the message to tell them apart.
    if (report.unavailable) {
        std::cerr << "trelvik-cli: " << AddressCheckMessage(report.failure) << "\n"
                  << "trelvik-cli: nothing sent (--no-check plans without the address check)\n";
        return kExitNotChecked;
    }
    // Here the check worked in general but failed for some address; the run goes on without such
    // addresses.
    if (report.failure.outcome == PingOutcome::kNotChecked && report.failure.failure != PingFailure::kNone)
        std::cerr << "trelvik-cli: " << AddressCheckMessage(report.failure) << " (such addresses are not used)\n";

    bool json = args.format == "json";
    std::size_t requests = static_cast<std::size_t>(std::count_if(
        entries.begin(), entries.end(), [](const BatchEntry& e) { return e.outcome == BatchOutcome::kPlanned; }));
    // JSON keeps standard output to one array: the plan goes to standard error then.
    std::ostream& planOut = json ? std::cerr : std::cout;
    const std::vector<LocalSubnet> subnets = session.Transport().LocalSubnets();
    PrintBatchTable(planOut, entries, subnets);
    planOut.flush();
    // With nothing planned there is no question to ask. On a refusal JSON readers still get their
    // array, with the entries as planned.
    if (requests > 0 && !BatchConfirmed(requests, args.yes)) {
        if (json)
            PrintBatchJson(std::cout, entries);
        return kExitFailure;
    }
    if (requests > 0) {
        // The batch works on the same entries, so the second table and the JSON show what became
        // of each device, not the plan.
        RunBatch(session, entries, settings, wait);
        if (!json)
            std::cout << "\n";
        if (!json)
            PrintBatchTable(std::cout, entries, subnets);
    }
    if (json)
        PrintBatchJson(std::cout, entries);
    return BatchSucceeded(entries) ? kExitOk : kExitFailure;
}

} // namespace

void AddSetIpRangeCommand(CLI::App& app, CliContext& context, int& exitCode)
{
    // The options write into this object when the command line is parsed, after this function has
    // returned. The callback's copy of the pointer keeps it alive until then.
    auto args = std::make_shared<SetIpRangeArgs>();
    CLI::App* cmd = app.add_subcommand(
        "set-ip-range",
        "Give several devices, named by MAC, addresses counting up from --start, or each the address of a plan");
    CLI::Option* start = cmd->add_option("--start", args->start, "First address to hand out");
    cmd->add_option("--plan", args->plan,
                    "CSV file of lines mac,ip[,mask,gateway,dns] ('-': standard input): each listed device gets "
                    "its line's address; a header line, blank lines and lines starting with '#' are skipped; "
                    "an empty or missing mask, gateway or DNS is the option's")
        ->excludes(start);
    cmd->add_option("--mask", args->mask, "Subnet mask, /8 to /30; addresses stay inside its subnet")
        ->capture_default_str();
    cmd->add_option("--gateway", args->gateway, "Gateway (default: each new address with last octet 1)");
    cmd->add_option("--dns", args->dns, "DNS server (default: each new address with last octet 1)");
    cmd->add_option("--wait", args->waitSeconds, "Seconds each search collects replies")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    cmd->add_flag("--yes", args->yes, "Send without asking");
    cmd->add_flag("--no-check", args->noCheck, "Plan without the ICMP check of the new addresses");
    cmd->add_option("--format", args->format, "Output format")
        ->check(CLI::IsMember({"table", "json"}))
        ->capture_default_str();
    // One value per --interface: the MACs that may follow are no interfaces.
    cmd->add_option("--interface", args->interfaces,
                    "Search and send only from this local interface (address or name); repeatable")
        ->allow_extra_args(false);
    cmd->add_option("--target", args->targets,
                    "Also search every address of SPEC by unicast, as search --target does; repeatable "
                    "(default: the setting SearchTargets)")
        ->type_name("SPEC")
        ->allow_extra_args(false);
    cmd->add_flag("--all", args->all,
                  "Every device the search lists, in list order (one that another row's address and check value, "
                  "or its own MAC in another row, makes ambiguous is left alone)");
    cmd->add_option("MAC", args->macs,
                    std::string("Devices by MAC (") + DeviceColumnHeading(kColMac) + "), in the order to number them");
    cmd->callback([args, &context, &exitCode] { exitCode = RunSetIpRange(*args, context); });
}

} // namespace trelvik::cli

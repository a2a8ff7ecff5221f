/*
 * Searches the LAN once, or again and again as a watch, and prints devices or changes. The
 * subcommand's callback hands the parsed options to RunSearchCommand, which refuses combinations
 * that do not fit and picks RunSearch or RunWatch. Both lay the options over the settings, open a
 * SearchSession and search through SearchWithStatus. A single search prints its rows and then what
 * was lost; a watch feeds the searches that count to a SiteWatch and passes the changes to
 * standard output and, where a broker is set, to a SitePublisher. Results go to standard output,
 * status and faults to standard error.
 */
#include "cli/cli_context.h"
#include "cli/mqtt_options.h"
#include "cli/onvif_details.h"
#include "cli/output_format.h"
#include "cli/site_publisher.h"
#include "cli/stop_signals.h"
#include "discovery/device_export.h"
#include "discovery/search_session.h"
#include "discovery/search_targets.h"
#include "discovery/site_watch.h"
#include "platform/ipv4.h"
#include "platform/local_interfaces.h"
#include "platform/program_version.h"
#include "platform/terminal.h"

#include <iostream>
#include <optional>

namespace trelvik::cli {

namespace {

// Values of one search command as parsed. The waiting times are seconds as the user writes them
// and become milliseconds where they are used; the text of --watch stays unparsed so that
// ReadWatchSeconds can judge it and the command can refuse it with a message of its own.
struct SearchArgs {
    double waitSeconds = 3;
    std::string format = "table";
    std::vector<std::string> interfaces;
    std::vector<std::string> targets; // none: the setting SearchTargets
    bool noLocal = false;
    std::vector<std::string> protocols; // empty: the setting Protocols
    std::string watchSeconds; // empty: one search
    bool onvifDetails = false;
    double onvifTimeoutSeconds = 10;
    MqttArgs mqtt;
    std::string site; // empty: the setting Site, else the host name
    std::size_t mqttQueue = SiteOutbox::kDefaultMaxEvents;
};

// What the command line gives in place of the settings' search.
SearchOverrides OverridesOf(const SearchArgs& args)
{
    // Without --protocol the nullopt stays, and the setting Protocols stands.
    SearchOverrides given{args.interfaces, args.targets, std::nullopt, args.noLocal};
    if (!args.protocols.empty()) {
        // Both start as false and a name can switch its own protocol on, so order and repeats do
        // not matter: onvif alone gives family false and onvif true, both names give both.
        SearchProtocols chosen{false, false};
        for (const std::string& name : args.protocols) {
            chosen.family = chosen.family || name == kFamilyProtocolName;
            chosen.onvif = chosen.onvif || name == kOnvifProtocolName;
        }
        given.protocols = chosen;
    }
    return given;
}

// A session set up as `setup` says.
void SetUpSession(SearchSession& session, const SearchSetup& setup)
{
    session.SetMaxDevices(setup.maxDevices);
    session.SetTargetPlan(*setup.plan);
    // Without the local search the Probes go only unicast, to the targets.
    session.SetProtocols(setup.protocols);
}

// The longest --watch interval: a day.
constexpr long kMaxWatchSeconds = 86400;

// While the search waits, one status line redrawn on a terminal's standard error;
// it is wiped before the result so that the terminal shows the result alone.
class SearchStatusLine {
public:
    static constexpr std::chrono::milliseconds kInterval{200};

    // Covers a search that ends by an exception; after a normal Clear the flag makes it do
    // nothing.
    ~SearchStatusLine() { Clear(); }

    void Show(const SearchProgress& progress)
    {
        // Back to the first column and erase to the line's end, so that a shorter text leaves no
        // remains of a longer one.
        std::cerr << "\r\033[K";
        if (progress.sendingTargets) {
            std::cerr << "sending to targets: " << progress.targets.done << " of " << progress.targets.total << ", "
                      << progress.devices << " device(s) so far" << std::flush;
        } else {
            // Rounded up, so the count does not read 0 while time is left: 2001 ms shows as 3, 1
            // ms as 1, 0 ms as 0.
            long long seconds = (progress.left.count() + 999) / 1000;
            std::cerr << "searching from " << progress.sockets << " interface(s): " << seconds << " s left, "
                      << progress.devices << " device(s) so far" << std::flush;
        }
        m_drawn = true;
    }

    void Clear()
    {
        // Nothing is written unless a line was drawn, which keeps the escape codes out of a
        // redirected standard error, for which SearchWithStatus passes no callback.
        if (m_drawn)
            std::cerr << "\r\033[K" << std::flush;
        m_drawn = false;
    }

private:
    bool m_drawn = false;
};

// Tells on standard error what the list lacks: replies lost and devices past the bound.
void ReportSearchShortfall(std::ostream& err, const DiscoveryLoss& loss, const DeviceTable& table)
{
    // The system's losses and the program's own are told apart, since a larger receive buffer
    // helps against the first alone; a semicolon parts them when both occurred.
    if (loss.Total() > 0) {
        err << "trelvik-cli: " << loss.Total() << " replies were lost:";
        if (loss.kernel > 0)
            err << " " << loss.kernel << " dropped by the system because a search socket's receive buffer was full"
                << " (raise net.core.rmem_max, e.g. sudo sysctl -w net.core.rmem_max=8388608)";
        if (loss.kernel > 0 && loss.queue > 0)
            err << ";";
        if (loss.queue > 0)
            err << " " << loss.queue << " dropped by trelvik-cli because its reply queue was full";
        err << "\n";
    }
    // Silence would read as nothing lost, which cannot be known here: say what is.
    if (!loss.kernelCounted)
        err << "trelvik-cli: this system does not count the replies it drops when a receive buffer is full; "
            << loss.queue << " dropped by trelvik-cli because its reply queue was full\n";
    if (table.NotListed() > 0)
        err << "trelvik-cli: " << table.NotListed() << " more devices were not listed (at most " << table.MaxRows()
            << " rows; the setting MaxDevices raises it)\n";
}

// Targets the search passed over: the system knows no way there, or the way leaves
// from an interface the search may not use.
void ReportTargetShortfall(std::ostream& err, const TargetProgress& targets)
{
    if (targets.noRoute > 0)
        err << "trelvik-cli: " << targets.noRoute << " target(s) not sent to: no route\n";
    if (targets.noSocket > 0)
        err << "trelvik-cli: " << targets.noSocket
            << " target(s) not sent to: the route leaves from an interface the search may not use\n";
}

// The line when nothing could be sent at all.
void ReportNothingSent(const SearchTargetPlan& plan, const std::vector<std::string>& allowed)
{
    // Both callers run ReportTargetShortfall first, so a search of targets alone needs no reasons
    // here; with the local search on, the missing socket is the point and the allowed interfaces
    // may explain it.
    if (plan.local)
        ReportNoSearchSocket("", allowed);
    else
        std::cerr << "trelvik-cli: no target could be sent to\n";
}

std::chrono::milliseconds WaitOf(const SearchArgs& args)
{
    return std::chrono::milliseconds(static_cast<long long>(args.waitSeconds * 1000));
}

// One search, with the status line while it waits when standard error is a terminal.
std::size_t SearchWithStatus(SearchSession& session, std::chrono::milliseconds wait)
{
    SearchStatusLine status;
    std::size_t sockets =
        StandardErrorIsTerminal()
            ? session.Search(wait, [&status](const SearchProgress& p) { status.Show(p); }, SearchStatusLine::kInterval)
            : session.Search(wait);
    // Wiped before the caller prints, or its first message would follow the status text on the
    // same line.
    status.Clear();
    return sockets;
}

// Exit is kExitOk once the search could be sent, even with no device found or with replies lost; a
// refused set-up gives kExitUsage, and a search that found no socket kExitFailure.
int RunSearch(const SearchArgs& args, const CliContext& context)
{
    std::optional<SearchSetup> setup = ReadSearchSetup(OverridesOf(args), context);
    if (!setup)
        return kExitUsage;
    CodePageConverter codec(context.settings.deviceCodePage);
    SearchSession session(AllowedInterfaces(setup->interfaces), codec, DiscoveryOptionsFromEnvironment());
    SetUpSession(session, *setup);
    std::size_t sockets = SearchWithStatus(session, WaitOf(args));
    // Comes before the test for no sockets, since passed-over targets may be the very reason
    // nothing went out.
    ReportTargetShortfall(std::cerr, session.LastTargets());
    if (sockets == 0) {
        ReportNothingSent(*setup->plan, setup->interfaces);
        return kExitFailure;
    }
    std::vector<DeviceRecord> rows = session.Devices().Rows();
    if (args.onvifDetails)
        FillOnvifDetails(rows, context,
                         {std::chrono::milliseconds(static_cast<long long>(args.onvifTimeoutSeconds * 1000))});
    if (args.format == "json")
        PrintDeviceJson(std::cout, rows);
    else if (args.format == "csv")
        PrintDeviceCsv(std::cout, rows, args.onvifDetails);
    else
        PrintDeviceTable(std::cout, rows);
    // Flushed so that, with both streams on one terminal, the list stands before the remarks on
    // what it lacks.
    std::cout.flush();
    ReportSearchShortfall(std::cerr, session.LastLoss(), session.Devices());
    return kExitOk;
}

// Whole seconds from 1 to kMaxWatchSeconds; nothing otherwise.
std::optional<long> ReadWatchSeconds(const std::string& text)
{
    // Digits alone are let through, so a sign, a space or 1.5 is refused, and six of them at most,
    // so that stol cannot overflow and throw. Six is one more than 86400 needs: 086400 passes,
    // 86401 fails at the range test.
    bool digits = !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits)
        return std::nullopt;
    long seconds = std::stol(text);
    if (seconds < 1 || seconds > kMaxWatchSeconds)
        return std::nullopt;
    return seconds;
}

char EventMark(SiteEvent event)
{
    switch (event) {
    case SiteEvent::kFound:
        return '+';
    case SiteEvent::kChanged:
        return '~';
    case SiteEvent::kGone:
        break;
    }
    return '-';
}

// Each change as it happens: flushed line by line, for a reader at the other end of a pipe.
void PrintChanges(const std::vector<SiteChange>& changes, bool json, bool& noteShown)
{
    for (const SiteChange& change : changes) {
        // PrintDeviceEventLine must stand first in its condition: it prints the line, and with
        // noteShown tested ahead of it, table lines would stop after the note. The flag is the
        // caller's, so the note appears once per watch, not once per search.
        if (json) {
            PrintDeviceEventJson(std::cout, SiteEventName(change.event), change.row);
        } else if (PrintDeviceEventLine(std::cout, EventMark(change.event), change.row) && !noteShown) {
            PrintReplyFromNote(std::cout);
            noteShown = true;
        }
        std::cout.flush();
    }
}

bool PublishesToBroker(const SearchArgs& args, const CliContext& context)
{
    // The setting MqttUrl is enough to make a watch publish; a single search does not ask, so the
    // setting has no effect on it.
    return !args.mqtt.url.empty() || !context.settings.mqttUrl.empty();
}

// The agent's state: which interfaces the watch searches from, since when.
SitePublisher::Agent AgentStates(const std::vector<std::string>& allowed)
{
    std::vector<AgentInterface> interfaces;
    for (const LocalInterface& i : RestrictInterfaces(ListLocalInterfaces(), allowed))
        interfaces.push_back({i.name, FormatDottedIp(i.address)});
    // One start time and one interface list serve both states, which differ in the first argument
    // alone. They are built once, so an interface that appears later in the watch is not in them.
    auto started = std::chrono::system_clock::now();
    return {AgentPayload(true, ProgramVersion(), started, interfaces),
            AgentPayload(false, ProgramVersion(), started, interfaces)};
}

// Null tells RunWatch not to start: the broker options were refused, no site name was found, or
// the publisher could not be started.
std::unique_ptr<SitePublisher> StartPublisher(const SearchArgs& args, const CliContext& context,
                                              const std::vector<std::string>& allowed)
{
    std::optional<MqttClientOptions> options = ReadMqttOptions(args.mqtt, context.settings, "trelvik-watch");
    if (!options)
        return nullptr;
    // --site wins over the setting Site, and the host name is the last resort; an empty result is
    // refused because the name is part of the topics.
    std::string site = !args.site.empty() ? args.site : !context.settings.site.empty() ? context.settings.site
                                                                                        : LocalHostName();
    if (site.empty()) {
        std::cerr << "trelvik-cli: the host name is unknown: give --site NAME or the setting Site\n";
        return nullptr;
    }
    std::string error;
    std::unique_ptr<SitePublisher> publisher =
        SitePublisher::Start(*options, site, AgentStates(allowed), args.mqttQueue, error);
    if (!publisher)
        std::cerr << "trelvik-cli: " << error << "\n";
    return publisher;
}

// Searches every `period` until SIGINT or SIGTERM and prints what changed. A search
// that could go out on no socket does not count towards a device's misses; only
// the first one ends the watch, as it ends a single search.
int RunWatch(const SearchArgs& args, const CliContext& context, std::chrono::seconds period)
{
    std::optional<SearchSetup> setup = ReadSearchSetup(OverridesOf(args), context);
    if (!setup)
        return kExitUsage;
    // Before the session and the broker's client: their threads inherit the blocked signals.
    StopSignals stop;
    const std::vector<std::string>& allowed = setup->interfaces;
    std::unique_ptr<SitePublisher> publisher;
    if (PublishesToBroker(args, context)) {
        publisher = StartPublisher(args, context, allowed);
        if (!publisher)
            return kExitUsage;
    }
    // Whatever ends the watch, the broker hears the agent leave.
    struct StopPublisher {
        // Null when no broker is used. The guard is declared after publisher and so destroyed
        // before it, which keeps this raw pointer good while Stop runs, also when an exception
        // leaves the function.
        SitePublisher* publisher;
        ~StopPublisher()
        {
            if (publisher)
                publisher->Stop();
        }
    } stopPublisher{publisher.get()};
    CodePageConverter codec(context.settings.deviceCodePage);
    SearchSession session(AllowedInterfaces(allowed), codec, DiscoveryOptionsFromEnvironment());
    SetUpSession(session, *setup);
    // A signal cuts a running search short instead of waiting for its time to end. The hook is
    // declared after the session it refers to, so it goes first when the function returns.
    StopSignals::Hook interruptSearch = stop.OnStop([&session] { session.Interrupt(); });

    // Searches start every `period`, so none may wait longer than that.
    std::chrono::milliseconds wait = std::min(WaitOf(args), std::chrono::milliseconds(period));
    SiteWatch watch;
    // A listed device crowded out of a later search by the row bound still answered it.
    session.SetUnlistedListener([&watch](const std::string& identity) { watch.Heard(identity); });
    bool json = args.format == "json";
    // Set once a search has gone out; from then on a search without sockets is taken as passing
    // trouble, such as a network that is down for a while, and the watch goes on.
    bool searched = false;
    bool noteShown = false;
    for (;;) {
        // Taken before the search, because the period runs from start to start: with --watch 10
        // and a search of 3 s about 7 s of waiting remain.
        auto start = std::chrono::steady_clock::now();
        std::size_t sockets = SearchWithStatus(session, wait);
        // Tested before the results are used: an interrupted search may have heard just a part of
        // the devices, and Update would count the others as missed.
        if (stop.Requested())
            return kExitOk;
        if (sockets == 0) {
            if (!searched) {
                ReportTargetShortfall(std::cerr, session.LastTargets());
                ReportNothingSent(*setup->plan, allowed);
                return kExitFailure;
            }
            ReportNoSearchSocket(", this search does not count", allowed);
        } else {
            searched = true;
            std::vector<SiteChange> changes = watch.Update(session.Devices().Rows());
            PrintChanges(changes, json, noteShown);
            if (publisher)
                publisher->Publish(changes);
            ReportSearchShortfall(std::cerr, session.LastLoss(), session.Devices());
        }
        if (stop.WaitUntil(start + period))
            return kExitOk;
    }
}

int RunSearchCommand(const SearchArgs& args, const CliContext& context, bool watchGiven)
{
    // The test looks at the options alone: the settings MqttUrl and Site may be there for the sake
    // of watches and do not stop a single search.
    if (!watchGiven && (!args.mqtt.url.empty() || !args.site.empty())) {
        std::cerr << "trelvik-cli: --mqtt and --site publish a watch: give --watch SECONDS\n";
        return kExitUsage;
    }
    if (!watchGiven)
        return RunSearch(args, context);
    std::optional<long> seconds = ReadWatchSeconds(args.watchSeconds);
    if (!seconds) {
        std::cerr << "trelvik-cli: --watch takes whole seconds from 1 to " << kMaxWatchSeconds << ": '"
                  << args.watchSeconds << "'\n";
        return kExitUsage;
    }
    // The parser accepts csv because a single search can print it, so the watch has to refuse it
    // here.
    if (args.format == "csv") {
        std::cerr << "trelvik-cli: --watch prints events as table lines or JSON lines, not CSV"
                  << " (use --format json)\n";
        return kExitUsage;
    }
    return RunWatch(args, context, std::chrono::seconds(*seconds));
}

} // namespace

void AddSearchCommand(CLI::App& app, CliContext& context, int& exitCode)
{
    // Parsing fills this after the function has returned; the callback's copy of the pointer keeps
    // it alive.
    auto args = std::make_shared<SearchArgs>();
    CLI::App* cmd = app.add_subcommand("search", "Search the LAN for devices and list them in arrival order");
    cmd->add_option("--wait", args->waitSeconds, "Seconds to collect replies")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    cmd->add_option("--format", args->format, "Output format")
        ->check(CLI::IsMember({"table", "json", "csv"}))
        ->capture_default_str();
    cmd->add_option("--interface", args->interfaces,
                    "Search only from this local interface (address or name); repeatable");
    cmd->add_option("--target", args->targets,
                    "Also send the search (and the WS-Discovery Probes) to every address of SPEC by unicast, for "
                    "devices behind a router: an "
                    "address, a CIDR block /16 to /32 or a range A-B, at most " +
                        std::to_string(kMaxSearchTargets) +
                        " addresses in all; repeatable (default: the setting SearchTargets). Sent at the setting "
                        "TargetRate per second; --wait counts from the last one")
        ->type_name("SPEC");
    cmd->add_flag("--no-local", args->noLocal, "Send no multicast or broadcast search or Probe: the targets only");
    cmd->add_option("--protocol", args->protocols,
                    "Search with this protocol: family (the devices' own search) or onvif (WS-Discovery, for "
                    "third-party cameras); repeatable; default: the setting Protocols, else both")
        ->check(CLI::IsMember({std::string(kFamilyProtocolName), std::string(kOnvifProtocolName)}))
        ->type_name("NAME");
    CLI::Option* watch =
        cmd->add_option("--watch", args->watchSeconds,
                        "Search every SECONDS (a whole number, at least 1) until interrupted and print what changed: "
                        "a device found, changed or gone (missed " +
                            std::to_string(SiteWatch::kMissesUntilGone) +
                            " searches in a row); each search waits at most SECONDS")
            ->type_name("SECONDS");
    CLI::Option* details = cmd->add_flag(
        "--onvif-details", args->onvifDetails,
        "Ask each ONVIF camera found its maker, model, firmware, serial and clock offset (with the login "
        "DeviceUser, DevicePassword; 8 cameras at a time)");
    // With the two excluded by the parser, RunWatch need not look at onvifDetails.
    details->excludes(watch);
    // The lower bound of 0.001 s is 1 ms, the smallest whole step that does not become 0 when
    // RunSearch converts it to milliseconds.
    cmd->add_option("--onvif-timeout", args->onvifTimeoutSeconds,
                    "With --onvif-details: seconds each request to a camera may take")
        ->check(CLI::Range(0.001, 3600.0))
        ->capture_default_str();
    cmd->add_option("--mqtt", args->mqtt.url,
                    "With --watch: also publish each event and each device's state to the MQTT broker at URL, "
                    "mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (default: the setting MqttUrl)")
        ->type_name("URL");
    cmd->add_option("--site", args->site,
                    "The site's name on the broker: topics trelvik/NAME/... (default: the setting Site, else the host "
                    "name)")
        ->type_name("NAME");
    AddMqttLinkOptions(*cmd, args->mqtt);
    cmd->add_option("--mqtt-queue", args->mqttQueue,
                    "Events kept while the broker cannot be reached; past it the oldest are dropped and counted")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1000000}))
        ->capture_default_str();
    // The option's count says whether --watch was given. Testing the text instead would take a
    // given but empty value for a single search; this way ReadWatchSeconds refuses it.
    cmd->callback([args, &context, &exitCode, watch] {
        exitCode = RunSearchCommand(*args, context, watch->count() > 0);
    });
}

} // namespace trelvik::cli

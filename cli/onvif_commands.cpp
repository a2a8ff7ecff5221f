// onvif-info, stream-uris and snapshot: what third-party cameras tell over ONVIF.
#include "cli/cli_context.h"
#include "cli/onvif_details.h"
#include "cli/output_format.h"
#include "cli/target_check.h"
#include "discovery/search_session.h"
#include "discovery/search_transport.h"
#include "onvif/onvif_client.h"
#include "onvif/snapshot.h"
#include "platform/code_page.h"
#include "web/device_host.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

namespace trelvik::cli {

namespace {

// Cameras asked at once; each is asked one request at a time.
constexpr std::size_t kCamerasAtOnce = 8;

struct OnvifArgs {
    std::vector<std::string> hosts; // HOST[:PORT] as typed
    bool all = false;
    std::string format = "table";
    double timeoutSeconds = 10;
    double waitSeconds = 3;
    std::vector<std::string> interfaces;
    bool withPassword = false;
    std::string file;

    OnvifTimeouts Timeouts() const
    {
        return {std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000))};
    }
};

OnvifLogin LoginOf(const CliContext& context)
{
    return {context.settings.deviceUser, context.settings.devicePassword};
}

// The cameras named, each HOST[:PORT] with port 80 by default; nothing, with a
// line on standard error, when one names no camera.
std::optional<std::vector<OnvifTarget>> TypedTargets(const std::vector<std::string>& hosts)
{
    std::vector<OnvifTarget> targets;
    for (const std::string& text : hosts) {
        DeviceHost device = ParseDeviceHost(text, std::nullopt, 80);
        if (device.error != DeviceHostError::kNone) {
            std::cerr << "trelvik-cli: " << text << ": " << DeviceHostErrorText(device.error) << "\n";
            return std::nullopt;
        }
        if (RefuseTypedTarget(device.host) || device.port < 1 || device.port > 65535)
            return std::nullopt;
        targets.push_back({device.host, static_cast<uint16_t>(device.port)});
    }
    return targets;
}

// Every ONVIF row of one WS-Discovery search, at the address and port of its XAddr.
std::optional<std::vector<OnvifTarget>> SearchedTargets(const OnvifArgs& args, const CliContext& context)
{
    std::vector<std::string> allowed = AllowedInterfaceList(args.interfaces, context.settings);
    CodePageConverter codec(context.settings.deviceCodePage);
    SearchSession session(AllowedInterfaces(allowed), codec, DiscoveryOptionsFromEnvironment());
    session.SetMaxDevices(context.settings.maxDevices);
    session.SetProtocols({false, true});
    if (session.Search(std::chrono::milliseconds(static_cast<long long>(args.waitSeconds * 1000))) == 0) {
        ReportNoSearchSocket(", nothing sent", allowed);
        return std::nullopt;
    }
    std::vector<OnvifTarget> targets;
    for (const DeviceRecord& row : session.Devices().Rows()) {
        if (!row.IsOnvif())
            continue;
        DeviceHost device = ParseDeviceHost(row.Ip(), std::nullopt, 80);
        int port = std::atoi(row.HttpPort().c_str());
        if (device.error != DeviceHostError::kNone || port < 1 || port > 65535)
            continue;
        targets.push_back({device.host, static_cast<uint16_t>(port)});
    }
    return targets;
}

// The cameras to ask; nothing, with the exit code in `exit`, when there are none.
std::optional<std::vector<OnvifTarget>> TargetsOf(const OnvifArgs& args, const CliContext& context, int& exit)
{
    exit = kExitUsage;
    if (args.all == !args.hosts.empty()) {
        std::cerr << "trelvik-cli: give one or more HOST[:PORT], or --all\n";
        return std::nullopt;
    }
    if (!args.all)
        return TypedTargets(args.hosts);
    exit = kExitFailure;
    return SearchedTargets(args, context);
}

// Runs `ask` for every target, kCamerasAtOnce at a time; results in the targets' order.
template <typename Result>
std::vector<Result> AskEach(const std::vector<OnvifTarget>& targets, const std::function<Result(const OnvifTarget&)>& ask)
{
    std::vector<Result> results(targets.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < targets.size(); i = next++)
            results[i] = ask(targets[i]);
    };
    std::vector<std::thread> workers;
    for (std::size_t n = 0; n < std::min(kCamerasAtOnce, targets.size()); ++n)
        workers.emplace_back(worker);
    for (std::thread& t : workers)
        t.join();
    return results;
}

std::string AddressOf(const OnvifTarget& target)
{
    return target.host + ":" + std::to_string(target.port);
}

// A table: a header line and rows, each column as wide as its widest cell.
void PrintTable(std::ostream& out, const std::vector<std::string>& heads, const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::size_t> widths;
    for (const std::string& head : heads)
        widths.push_back(DisplayWidth(head));
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            text += cells[i];
            if (i + 1 < cells.size())
                text += std::string(widths[i] - DisplayWidth(cells[i]) + 2, ' ');
        }
        out << text << "\n";
    };
    line(heads);
    for (const auto& row : rows)
        line(row);
}

struct InfoOutcome {
    std::string address;
    std::optional<OnvifInfo> info;
    std::string error;
};

int RunOnvifInfo(const OnvifArgs& args, const CliContext& context)
{
    int refused = kExitUsage;
    std::optional<std::vector<OnvifTarget>> targets = TargetsOf(args, context, refused);
    if (!targets)
        return refused;
    OnvifLogin login = LoginOf(context);
    std::vector<InfoOutcome> outcomes = AskEach<InfoOutcome>(*targets, [&](const OnvifTarget& target) {
        OnvifClient client(target, login, args.Timeouts());
        InfoOutcome outcome{AddressOf(target), ReadOnvifInfo(client), {}};
        if (!outcome.info)
            outcome.error = client.Error().text;
        return outcome;
    });
    int exit = kExitOk;
    nlohmann::json json = nlohmann::json::array();
    std::vector<std::vector<std::string>> rows;
    for (const InfoOutcome& outcome : outcomes) {
        if (!outcome.info) {
            std::cerr << "trelvik-cli: " << outcome.address << ": " << TerminalSafeText(outcome.error) << "\n";
            json.push_back({{"address", outcome.address}, {"error", outcome.error}});
            exit = kExitFailure;
            continue;
        }
        const OnvifInfo& info = *outcome.info;
        json.push_back({{"address", info.address},
                        {"manufacturer", info.device.manufacturer},
                        {"model", info.device.model},
                        {"firmware", info.device.firmware},
                        {"serial", info.device.serial},
                        {"hardware_id", info.device.hardwareId},
                        {"clock_offset_s", info.clockOffset}});
        rows.push_back({info.address, TerminalSafeText(info.device.manufacturer), TerminalSafeText(info.device.model),
                        TerminalSafeText(info.device.firmware), TerminalSafeText(info.device.serial),
                        TerminalSafeText(info.device.hardwareId), std::to_string(info.clockOffset)});
    }
    if (args.format == "json")
        std::cout << json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    else
        PrintTable(std::cout, {"address", "manufacturer", "model", "firmware", "serial", "hardware_id", "clock_offset_s"},
                   rows);
    return exit;
}

struct StreamOutcome {
    std::string address;
    std::optional<std::vector<OnvifStream>> streams;
    std::string error;
};

int RunStreamUris(const OnvifArgs& args, const CliContext& context)
{
    int refused = kExitUsage;
    std::optional<std::vector<OnvifTarget>> targets = TargetsOf(args, context, refused);
    if (!targets)
        return refused;
    OnvifLogin login = LoginOf(context);
    std::vector<StreamOutcome> outcomes = AskEach<StreamOutcome>(*targets, [&](const OnvifTarget& target) {
        OnvifClient client(target, login, args.Timeouts());
        StreamOutcome outcome{AddressOf(target), ReadStreamUris(client), {}};
        if (!outcome.streams)
            outcome.error = client.Error().text;
        return outcome;
    });
    int exit = kExitOk;
    nlohmann::json json = nlohmann::json::array();
    std::vector<std::vector<std::string>> rows;
    for (const StreamOutcome& outcome : outcomes) {
        if (!outcome.streams) {
            std::cerr << "trelvik-cli: " << outcome.address << ": " << TerminalSafeText(outcome.error) << "\n";
            json.push_back({{"address", outcome.address}, {"error", outcome.error}});
            exit = kExitFailure;
            continue;
        }
        for (const OnvifStream& stream : *outcome.streams) {
            // The login goes into an address only when asked: it is then on the screen and in logs.
            std::string uri = args.withPassword ? UriWithLogin(stream.uri, login.user, login.password) : stream.uri;
            const OnvifProfile& p = stream.profile;
            json.push_back({{"address", outcome.address}, {"profile", p.token}, {"name", p.name},
                            {"encoding", p.encoding}, {"width", p.width}, {"height", p.height}, {"fps", p.fps},
                            {"uri", uri}});
            rows.push_back({outcome.address, TerminalSafeText(p.token), TerminalSafeText(p.name),
                            TerminalSafeText(p.encoding), std::to_string(p.width), std::to_string(p.height),
                            std::to_string(p.fps), TerminalSafeText(uri)});
        }
    }
    if (args.format == "json")
        std::cout << json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    else
        PrintTable(std::cout, {"address", "profile", "name", "encoding", "width", "height", "fps", "uri"}, rows);
    return exit;
}

int RunSnapshot(const OnvifArgs& args, const CliContext& context)
{
    std::optional<std::vector<OnvifTarget>> targets = TypedTargets(args.hosts);
    if (!targets)
        return kExitUsage;
    OnvifClient client(targets->front(), LoginOf(context), args.Timeouts());
    SnapshotResult result = SaveSnapshot(client, args.file);
    if (!result.written) {
        std::cerr << "trelvik-cli: " << AddressOf(targets->front()) << ": " << TerminalSafeText(result.error);
        if (!result.uri.empty())
            std::cerr << " (" << TerminalSafeText(result.uri) << ")";
        std::cerr << "\n";
        return kExitFailure;
    }
    std::cout << args.file << ": " << result.size << " bytes\n";
    return kExitOk;
}

CLI::App* AddCameraCommand(CLI::App& app, const char* name, const char* description, OnvifArgs& args)
{
    CLI::App* cmd = app.add_subcommand(name, description);
    cmd->add_option("--timeout", args.timeoutSeconds, "Seconds each request may take, from the connect to the answer")
        ->check(CLI::Range(0.001, 3600.0))
        ->capture_default_str();
    return cmd;
}

void AddManyCameras(CLI::App* cmd, OnvifArgs& args)
{
    cmd->add_option("HOST[:PORT]", args.hosts, "Cameras: dotted IPv4 address, and the port if not 80");
    cmd->add_flag("--all", args.all, "Every ONVIF camera a WS-Discovery search finds");
    cmd->add_option("--wait", args.waitSeconds, "With --all: seconds the search waits for answers")
        ->check(CLI::Range(0.1, 60.0))
        ->capture_default_str();
    cmd->add_option("--interface", args.interfaces, "With --all: search from these interfaces (name or address)");
    cmd->add_option("--format", args.format, "Output format")
        ->check(CLI::IsMember({"table", "json"}))
        ->capture_default_str();
}

} // namespace

void FillOnvifDetails(std::vector<DeviceRecord>& rows, const CliContext& context, const OnvifTimeouts& timeouts)
{
    std::vector<std::size_t> cameras;
    std::vector<OnvifTarget> targets;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        DeviceHost device = ParseDeviceHost(rows[i].Ip(), std::nullopt, 80);
        int port = std::atoi(rows[i].HttpPort().c_str());
        if (!rows[i].IsOnvif())
            continue;
        cameras.push_back(i);
        // A row whose XAddr gave no usable address is still reported, with why.
        if (device.error != DeviceHostError::kNone || port < 1 || port > 65535)
            targets.push_back({});
        else
            targets.push_back({device.host, static_cast<uint16_t>(port)});
    }
    OnvifLogin login = LoginOf(context);
    std::vector<InfoOutcome> outcomes = AskEach<InfoOutcome>(targets, [&](const OnvifTarget& target) {
        OnvifClient client(target, login, timeouts);
        InfoOutcome outcome{AddressOf(target), ReadOnvifInfo(client), {}};
        if (!outcome.info)
            outcome.error = client.Error().text;
        return outcome;
    });
    for (std::size_t n = 0; n < cameras.size(); ++n) {
        DeviceRecord& row = rows[cameras[n]];
        const InfoOutcome& outcome = outcomes[n];
        if (!outcome.info) {
            row.onvif.identityError = outcome.error;
            continue;
        }
        const OnvifDeviceInformation& device = outcome.info->device;
        row.onvif.identity = OnvifIdentity{device.manufacturer, device.model, device.firmware, device.serial,
                                           outcome.info->clockOffset};
        row.texts[kColModel] = device.model;
    }
}

void AddOnvifCommands(CLI::App& app, CliContext& context, int& exitCode)
{
    auto info = std::make_shared<OnvifArgs>();
    CLI::App* infoCmd = AddCameraCommand(
        app, "onvif-info", "Ask ONVIF cameras their maker, model, firmware, serial and how far their clock is off", *info);
    AddManyCameras(infoCmd, *info);
    infoCmd->callback([info, &context, &exitCode] { exitCode = RunOnvifInfo(*info, context); });

    auto streams = std::make_shared<OnvifArgs>();
    CLI::App* streamCmd =
        AddCameraCommand(app, "stream-uris", "List ONVIF cameras' media profiles and their RTSP addresses", *streams);
    AddManyCameras(streamCmd, *streams);
    streamCmd->add_flag("--with-password", streams->withPassword,
                        "Write the login (DeviceUser, DevicePassword) into each address");
    streamCmd->callback([streams, &context, &exitCode] { exitCode = RunStreamUris(*streams, context); });

    auto snapshot = std::make_shared<OnvifArgs>();
    CLI::App* snapCmd =
        AddCameraCommand(app, "snapshot", "Save an ONVIF camera's snapshot (a JPEG of at most 8 MiB)", *snapshot);
    snapCmd->add_option("HOST[:PORT]", snapshot->hosts, "The camera: dotted IPv4 address, and the port if not 80")
        ->required()
        ->expected(1);
    snapCmd->add_option("-o,--output", snapshot->file, "The file to write, whole or not at all")->required();
    snapCmd->callback([snapshot, &context, &exitCode] { exitCode = RunSnapshot(*snapshot, context); });
}

} // namespace trelvik::cli

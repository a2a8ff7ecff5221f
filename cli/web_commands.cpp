#include "cli/cli_context.h"
#include "cli/output_format.h"
#include "cli/password_file.h"
#include "cli/target_check.h"
#include "platform/open_url.h"
#include "platform/system_error.h"
#include "web/device_commands.h"
#include "web/device_host.h"
#include "web/web_page.h"

#include <iostream>
#include <memory>

namespace trelvik::cli {

namespace {

struct DeviceArgs {
    std::string host; // HOST[:PORT] as typed, then the host alone
    int port = 80;
    CLI::Option* portOption = nullptr;
    double connectSeconds = 20;
    double idleSeconds = 10;

    WebTarget Target() const { return {host, port}; }

    HttpTimeouts Timeouts() const
    {
        HttpTimeouts timeouts;
        timeouts.connect = std::chrono::milliseconds(static_cast<long long>(connectSeconds * 1000));
        timeouts.idle = std::chrono::milliseconds(static_cast<long long>(idleSeconds * 1000));
        return timeouts;
    }
};

struct P2pSetArgs : DeviceArgs {
    P2pFields fields;
    std::string passwordFile; // "-": standard input
};

CLI::App* AddDeviceCommand(CLI::App& app, const char* name, const char* description, DeviceArgs& args,
                           bool withTimeouts = true)
{
    CLI::App* cmd = app.add_subcommand(name, description);
    cmd->add_option("HOST[:PORT]", args.host, "The device's dotted IPv4 address, and its HTTP port if not 80")
        ->required();
    args.portOption = cmd->add_option("--port", args.port, "The device's HTTP port (as :PORT after the address)")
                          ->capture_default_str();
    if (withTimeouts) {
        cmd->add_option("--connect-timeout", args.connectSeconds, "Seconds to wait for the connection")
            ->check(CLI::Range(0.001, 3600.0))
            ->capture_default_str();
        cmd->add_option("--idle-timeout", args.idleSeconds,
                        "Seconds of silence after which the device's reply is taken as complete")
            ->check(CLI::Range(0.001, 3600.0))
            ->capture_default_str();
    }
    return cmd;
}

// Splits HOST[:PORT] and settles the port with --port; refuses (one line on
// standard error, nothing sent) what names no device.
bool TakeDevice(DeviceArgs& args)
{
    std::optional<int> separate;
    if (args.portOption && args.portOption->count() > 0)
        separate = args.port;
    DeviceHost device = ParseDeviceHost(args.host, separate, args.port);
    if (device.error != DeviceHostError::kNone) {
        std::cerr << "trelvik-cli: " << args.host << ": " << DeviceHostErrorText(device.error) << "\n";
        return false;
    }
    args.host = device.host;
    args.port = device.port;
    return !RefuseTypedTarget(args.host);
}

// Device texts go to a terminal: drop the line end a reply carries and show
// every other control character escaped, so that none can steer the terminal.
std::string ForTerminal(std::string_view text)
{
    return TerminalSafeText(TrimServerLineEnd(text));
}

std::string Where(const DeviceArgs& args)
{
    return args.host + ":" + std::to_string(args.port);
}

// Why an exchange gave no usable answer, for the one line on standard error.
std::string Reason(const HttpResult& exchange, std::string_view key)
{
    switch (exchange.status) {
    case HttpStatus::kConnectFailed:
        return std::string("cannot connect: ") + SystemErrorText(exchange.error);
    case HttpStatus::kSendFailed:
        return std::string("cannot send the request: ") + SystemErrorText(exchange.error);
    case HttpStatus::kBadRequest:
        return "the request could not be formed (TRELVIK_DEBUG=1 tells more)";
    case HttpStatus::kNoReply:
        return "the device sent no reply";
    case HttpStatus::kReplied:
        break;
    }
    std::string why = "the reply holds no usable \"" + std::string(key) + "\" value";
    // A reply in one piece starts with the status line, which says why (401: the login).
    if (exchange.text.starts_with("HTTP/"))
        why += " (" + ForTerminal(exchange.text.substr(0, exchange.text.find("\r\n"))) + ")";
    return why;
}

int RunFirmwareVersion(DeviceArgs args, const CliContext& context)
{
    if (!TakeDevice(args))
        return kExitUsage;
    FirmwareVersionResult result = GetFirmwareVersion(args.Target(), context.settings, args.Timeouts());
    if (!result.found) {
        std::cerr << "trelvik-cli: no firmware version from " << Where(args) << ": "
                  << Reason(result.exchange, kFirmwareVersionKey) << "\n";
        return kExitFailure;
    }
    std::cout << ForTerminal(result.version) << "\n";
    return kExitOk;
}

int RunP2pGet(DeviceArgs args, const CliContext& context)
{
    if (!TakeDevice(args))
        return kExitUsage;
    P2pGetResult result = GetP2pSettings(args.Target(), context.settings, args.Timeouts());
    if (!result.found) {
        std::cerr << "trelvik-cli: no P2P settings from " << Where(args) << ": "
                  << Reason(result.exchange, kP2pKey) << "\n";
        return kExitFailure;
    }
    std::cout << ForTerminal(result.fields.deviceId) << "\n"
              << ForTerminal(result.fields.password) << "\n"
              << ForTerminal(result.fields.server) << "\n";
    return kExitOk;
}

int RunP2pSet(P2pSetArgs args, const CliContext& context)
{
    if (!TakeDevice(args))
        return kExitUsage;
    if (!args.passwordFile.empty()) {
        std::string error;
        if (!ReadPasswordLine(args.passwordFile, args.fields.password, error)) {
            std::cerr << "trelvik-cli: " << error << "\n";
            return kExitUsage;
        }
    }
    P2pSetResult result = SetP2pSettings(args.Target(), args.fields, context.settings, args.Timeouts());
    std::cout << result.message << "\n";
    switch (result.outcome) {
    case P2pSetOutcome::kSucceeded:
        return kExitOk;
    case P2pSetOutcome::kRefused:
        return kExitUsage;
    case P2pSetOutcome::kFailed:
        break;
    }
    std::cerr << "trelvik-cli: " << Where(args) << ": " << Reason(result.exchange, kP2pSetOkKey) << "\n";
    return kExitFailure;
}

int RunOpen(DeviceArgs args)
{
    if (!TakeDevice(args))
        return kExitUsage;
    std::optional<std::string> url = DeviceWebAddress(args.host, std::to_string(args.port));
    if (!url) {
        std::cerr << "trelvik-cli: " << Where(args)
                  << " is not a dotted IPv4 address with a port from 1 to 65535; nothing opened\n";
        return kExitUsage;
    }
    std::cout << *url << std::endl;
    std::string error;
    if (!OpenUrl(*url, error)) {
        std::cerr << "trelvik-cli: " << error << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace

void AddWebCommands(CLI::App& app, CliContext& context, int& exitCode)
{
    auto version = std::make_shared<DeviceArgs>();
    AddDeviceCommand(app, "firmware-version", "Read a device's firmware version over HTTP", *version)
        ->callback([version, &context, &exitCode] { exitCode = RunFirmwareVersion(*version, context); });

    auto get = std::make_shared<DeviceArgs>();
    AddDeviceCommand(app, "p2p-get", "Read a device's P2P settings: device ID, password and server, one a line",
                     *get)
        ->callback([get, &context, &exitCode] { exitCode = RunP2pGet(*get, context); });

    auto set = std::make_shared<P2pSetArgs>();
    CLI::App* setCmd = AddDeviceCommand(
        app, "p2p-set",
        "Write a device's P2P settings. An ID or password under 3 bytes is sent as two blanks; "
        "a server under 3 bytes is replaced by the setting DefaultP2pServer",
        *set);
    setCmd->add_option("--id", set->fields.deviceId, "P2P device ID")->required();
    // The device's P2P password is a value of the settings being written, not the web login.
    CLI::Option* password = setCmd->add_option(
        "--password", set->fields.password,
        "P2P password. Visible to other users of this machine (ps) and kept in the shell history: "
        "prefer --password-file");
    CLI::Option* passwordFile = setCmd->add_option(
        "--password-file", set->passwordFile,
        "Read the P2P password from the first line of FILE, at most " + std::to_string(kMaxPasswordLine) +
            " bytes: a regular file, a FIFO or '-' for standard input");
    password->excludes(passwordFile);
    setCmd->add_option("--server", set->fields.server, "P2P server address")->required();
    setCmd->callback([set, password, passwordFile, &context, &exitCode] {
        if (password->count() == 0 && passwordFile->count() == 0)
            throw CLI::RequiredError("--password or --password-file");
        exitCode = RunP2pSet(*set, context);
    });

    auto open = std::make_shared<DeviceArgs>();
    AddDeviceCommand(app, "open", "Open a device's web page in the default browser", *open, false)
        ->callback([open, &exitCode] { exitCode = RunOpen(*open); });
}

} // namespace trelvik::cli

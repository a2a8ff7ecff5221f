#include "cli/cli_context.h"
#include "cli/target_check.h"
#include "discovery/device_record.h"
#include "discovery/search_transport.h"
#include "netconfig/address_check.h"
#include "netconfig/modify_ip.h"
#include "platform/ipv4.h"
#include "platform/terminal.h"

#include <iostream>
#include <optional>
#include <string>

namespace trelvik::cli {

namespace {

struct SetIpArgs {
    std::string target;
    std::string macCrc;
    std::string newIp;
    std::string mask = FormatDottedIp(kDefaultNetMask);
    std::string gateway;
    std::string dns;
    bool dhcp = false;
    bool yes = false;
    std::vector<std::string> interfaces;
    std::string replyFrom; // empty: the device answered from --target
};

// Reads one address option; an option left out reads as 0, the form's empty field.
bool ReadAddress(const std::string& option, const std::string& text, bool given, uint32_t& out)
{
    if (!given) {
        out = 0;
        return true;
    }
    std::optional<uint32_t> value = ParseIpv4Strict(text);
    if (!value) {
        std::cerr << "trelvik-cli: " << option << " is not a dotted IPv4 address: '" << text << "'\n";
        return false;
    }
    out = *value;
    return true;
}

bool ReadMacCrc(const std::string& text, uint8_t& out)
{
    bool digits = !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(text) > 255) {
        std::cerr << "trelvik-cli: --mac-crc must be a number from 0 to 255 (the device's "
                  << DeviceColumnHeading(kColMacCrc) << " column): '"
                  << text << "'\n";
        return false;
    }
    out = static_cast<uint8_t>(std::stoi(text));
    return true;
}

// The gateway question: --yes answers it, a terminal asks it, anything else refuses.
bool GatewayConfirmed(std::string_view question, bool yes)
{
    if (yes) {
        std::cout << question << " yes (--yes)\n";
        return true;
    }
    if (StandardInputIsTerminal()) {
        if (AskOnTerminal(question))
            return true;
        std::cerr << "trelvik-cli: cancelled, nothing sent\n";
        return false;
    }
    std::cerr << "trelvik-cli: " << question << "\n"
              << "trelvik-cli: not confirmed, nothing sent (pass --yes to confirm)\n";
    return false;
}

std::string Describe(const NetworkForm& form)
{
    std::string text = FormatDottedIp(form.origIp) + " crc " + std::to_string(form.macCrc) + " -> ";
    if (form.useDhcp)
        return text + "dhcp";
    return text + FormatDottedIp(form.newIp) + " mask " + FormatDottedIp(form.netMask) + " gateway " +
           FormatDottedIp(form.gateway) + " dns " + FormatDottedIp(form.dns);
}

int RunSetIp(const SetIpArgs& args, const CliContext& context, bool maskGiven, bool gatewayGiven, bool dnsGiven)
{
    bool newIpGiven = !args.newIp.empty();
    if (!newIpGiven && !args.dhcp) {
        std::cerr << "trelvik-cli: give --new-ip or --dhcp\n";
        return kExitUsage;
    }
    if (!newIpGiven && (maskGiven || gatewayGiven || dnsGiven)) {
        std::cerr << "trelvik-cli: --mask, --gateway and --dns go with --new-ip\n";
        return kExitUsage;
    }
    NetworkForm form;
    form.useDhcp = args.dhcp ? 1 : 0;
    if (!ReadAddress("--target", args.target, true, form.origIp) || !ReadMacCrc(args.macCrc, form.macCrc) ||
        !ReadAddress("--new-ip", args.newIp, newIpGiven, form.newIp) ||
        !ReadAddress("--mask", args.mask, true, form.netMask) ||
        !ReadAddress("--gateway", args.gateway, gatewayGiven, form.gateway) ||
        !ReadAddress("--dns", args.dns, dnsGiven, form.dns) ||
        !ReadAddress("--reply-from", args.replyFrom, !args.replyFrom.empty(), form.replyFrom))
        return kExitUsage;
    if (!args.replyFrom.empty() && RefuseTypedTarget(args.replyFrom))
        return kExitUsage;

    // Without --new-ip there is no address to check: DHCP alone is a complete request.
    if (newIpGiven) {
        ModifyIpDecision decision = CheckModifyIpForm(form);
        if (decision.action == ModifyIpAction::kRefuse) {
            std::cerr << "trelvik-cli: " << decision.message << "\n";
            return kExitUsage;
        }
        if (decision.action == ModifyIpAction::kAskGateway) {
            if (!GatewayConfirmed(decision.message, args.yes))
                return kExitFailure;
            decision = ConfirmModifyIpForm(form);
        }
        if (decision.gatewayFilledIn)
            std::cout << "gateway " << FormatDottedIp(decision.form.gateway) << " (filled in)\n";
        if (decision.dnsFilledIn)
            std::cout << "dns " << FormatDottedIp(decision.form.dns) << " (filled in)\n";
        form = decision.form;
    }

    std::vector<std::string> allowed = AllowedInterfaceList(args.interfaces, context.settings);
    DiscoveryOptions options;
    options.receiveBufferBytes = 0; // nothing is read: no answer comes to a set-network request
    SearchTransport transport(AllowedInterfaces(allowed), nullptr, options);
    RoutedSend routed = RoutedSend::kLocalSubnet;
    std::size_t sockets = SendModifyIp(transport, form, &routed);
    if (sockets == 0) {
        ReportNoSearchSocket(", nothing sent", allowed);
        return kExitFailure;
    }
    const uint32_t device = UnicastAddressOf(form);
    const std::string sender =
        device == form.origIp ? std::string() : " (its reply came from there, not from " + FormatDottedIp(form.origIp) + ")";
    if (routed == RoutedSend::kUnicast)
        std::cout << "set-network request sent by unicast to " << FormatDottedIp(device) << sender
                  << " (on no local subnet)\n";
    else if (routed == RoutedSend::kNoRoute)
        std::cerr << "trelvik-cli: " << FormatDottedIp(device) << sender
                  << " is on no local subnet and no route leads there: sent on the local interfaces only\n";
    std::cout << "set-network request sent on " << sockets << " interface(s): " << Describe(form) << "\n"
              << "search again to see the result\n";
    return kExitOk;
}

int RunPing(const std::string& address, int timeoutMs)
{
    if (!ParseIpv4Strict(address)) {
        std::cerr << "trelvik-cli: not a dotted IPv4 address: '" << address << "'\n";
        return kExitUsage;
    }
    if (RefuseTypedTarget(address))
        return kExitUsage;
    AddressCheck check = CheckAddressText(address, std::chrono::milliseconds(timeoutMs));
    switch (check.outcome) {
    case PingOutcome::kAnswered:
        std::cout << check.message << "\n";
        return kExitOk;
    case PingOutcome::kNoAnswer:
        std::cout << check.message << "\n";
        return kExitFailure;
    case PingOutcome::kNotChecked:
        break;
    }
    std::cerr << "trelvik-cli: " << check.message << "\n";
    return kExitNotChecked;
}

} // namespace

void AddSetIpCommand(CLI::App& app, CliContext& context, int& exitCode)
{
    auto args = std::make_shared<SetIpArgs>();
    CLI::App* cmd = app.add_subcommand(
        "set-ip", "Send new network settings to the device named by its current address and MAC check value "
                  "(every device holding both takes the request)");
    cmd->add_option("--target", args->target,
                    std::string("Current address of the device (its ") + DeviceColumnHeading(kColIp) + " column)")
        ->required();
    cmd->add_option("--mac-crc", args->macCrc,
                    std::string("MAC check value of the device (its ") + DeviceColumnHeading(kColMacCrc) +
                        " column), 0-255")
        ->required();
    cmd->add_option("--new-ip", args->newIp,
                    "New address: a host address of its subnet, never 0.0.0.0/8, multicast or 240.0.0.0/4, and "
                    "127.0.0.0/8 only for a device there");
    CLI::Option* mask = cmd->add_option("--mask", args->mask, "New subnet mask, /8 to /30")->capture_default_str();
    CLI::Option* gateway =
        cmd->add_option("--gateway", args->gateway, "New gateway (default: the new address with last octet 1)");
    CLI::Option* dns =
        cmd->add_option("--dns", args->dns, "New DNS server (default: the new address with last octet 1)");
    cmd->add_flag("--dhcp", args->dhcp, "The device takes its address by DHCP");
    cmd->add_option("--reply-from", args->replyFrom,
                    "Where the device's reply came from (reply_from in search --format json), when it is not "
                    "--target: a device on no local subnet gets the request by unicast there, never at --target");
    cmd->add_flag("--yes", args->yes, "Answer yes to the question about a gateway in another subnet");
    cmd->add_option("--interface", args->interfaces,
                    "Send only from this local interface (address or name); repeatable");
    cmd->callback([args, &context, &exitCode, mask, gateway, dns] {
        exitCode = RunSetIp(*args, context, mask->count() > 0, gateway->count() > 0, dns->count() > 0);
    });
}

void AddPingCommand(CLI::App& app, int& exitCode)
{
    auto address = std::make_shared<std::string>();
    auto timeoutMs = std::make_shared<int>(static_cast<int>(kDefaultPingTimeout.count()));
    CLI::App* cmd = app.add_subcommand(
        "ping", "Check by one ICMP echo whether an address is taken; exit 0 taken, 1 free, 2 not checked");
    cmd->add_option("ADDR", *address, "Address to check")->required();
    cmd->add_option("--timeout", *timeoutMs, "Milliseconds to wait for the reply")
        ->check(CLI::Range(1, 60000))
        ->capture_default_str();
    cmd->callback([address, timeoutMs, &exitCode] { exitCode = RunPing(*address, *timeoutMs); });
}

} // namespace trelvik::cli

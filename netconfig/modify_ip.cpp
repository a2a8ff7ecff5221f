/*
 * Turns the edit form into a decision and, once that decision is to send, into set-network
 * requests on the transport. CheckModifyIpForm and ConfirmModifyIpForm share Decide and differ
 * only in whether the gateway question counts as answered. The form to send is the one inside the
 * decision, since only that copy carries a filled-in gateway or DNS. Both send functions choose
 * the unicast target the same way and keep no state between calls.
 */
#include "netconfig/modify_ip.h"

#include "discovery/search_targets.h"
#include "discovery/search_transport.h"
#include "platform/ipv4.h"

#include <algorithm>

namespace trelvik {

namespace {

uint32_t WithLastOctetOne(uint32_t address)
{
    return (address & 0xFFFFFF00) | 1;
}

bool SameFixedPrefix(uint32_t a, uint32_t b)
{
    return (a & 0xFFFFFF00) == (b & 0xFFFFFF00);
}

ModifyIpDecision Decide(const NetworkForm& form, bool gatewayConfirmed)
{
    ModifyIpDecision decision;
    decision.form = form;
    uint8_t lastOctet = form.newIp & 0xFF;
    if (lastOctet == 0 || lastOctet == 255) {
        decision.action = ModifyIpAction::kRefuse;
        decision.message = Tr(kInvalidNewIpMessage);
        return decision;
    }
    // With DHCP ticked the address fields go out as zeros: there is nothing to judge.
    if (form.useDhcp == 0) {
        // The refusal above leaves `fault` at kNone, so kNone alone does not mean the form was
        // accepted; `action` decides.
        decision.fault = CheckNewHostAddress(form.newIp, form.netMask, form.origIp);
        if (decision.fault != NewAddressFault::kNone) {
            decision.action = ModifyIpAction::kRefuse;
            decision.message = NewAddressFaultMessage(decision.fault, form.newIp, form.netMask, form.origIp);
            return decision;
        }
    }
    // A derived gateway shares the new address's /24 by construction, so the prefix question
    // arises only for a typed one.
    if (form.gateway == 0) {
        decision.form.gateway = WithLastOctetOne(form.newIp);
        decision.gatewayFilledIn = true;
    } else if (!gatewayConfirmed && !SameFixedPrefix(form.gateway, form.newIp)) {
        // Nothing is filled in before the answer, so Cancel leaves the form as typed.
        decision.action = ModifyIpAction::kAskGateway;
        decision.message = Tr(kGatewayOutsidePrefixQuestion);
        return decision;
    }
    if (form.dns == 0) {
        decision.form.dns = WithLastOctetOne(form.newIp);
        decision.dnsFilledIn = true;
    }
    decision.action = ModifyIpAction::kSend;
    return decision;
}

} // namespace

ModifyIpDecision CheckModifyIpForm(const NetworkForm& form)
{
    return Decide(form, false);
}

ModifyIpDecision ConfirmModifyIpForm(const NetworkForm& form)
{
    return Decide(form, true);
}

SetNetworkValues ToSetNetworkValues(const NetworkForm& form)
{
    SetNetworkValues values;
    values.origIp = form.origIp;
    values.writeAddressFields = form.useDhcp == 0;
    values.newIp = form.newIp;
    values.netMask = form.netMask;
    values.gateway = form.gateway;
    values.dns = form.dns;
    values.useDhcp = form.useDhcp;
    values.macCrc = form.macCrc;
    return values;
}

uint32_t UnicastAddressOf(const NetworkForm& form)
{
    return form.replyFrom != 0 ? form.replyFrom : form.origIp;
}

std::string UnicastAddressNote(uint32_t origIp, uint32_t replyFrom)
{
    if (replyFrom == 0 || replyFrom == origIp)
        return {};
    return FillText(Tr("该设备报告地址 %1，其应答来自 %2：设置请求单播发往 %2"),
                    {FormatDottedIp(origIp), FormatDottedIp(replyFrom)});
}

std::size_t SendModifyIpBatch(SearchTransport& transport, const std::vector<NetworkForm>& forms)
{
    std::vector<SetNetworkValues> values;
    values.reserve(forms.size());
    bool anyUnicast = false;
    const std::vector<LocalSubnet> subnets = transport.LocalSubnets();
    for (const NetworkForm& form : forms) {
        values.push_back(ToSetNetworkValues(form));
        const uint32_t device = UnicastAddressOf(form);
        if (!OnLocalSubnet(device, subnets))
            anyUnicast = transport.SendSetNetworkTo(device, values.back()) == SearchTransport::TargetSend::kSent ||
                         anyUnicast;
    }
    std::size_t sockets = transport.SendSetNetworkBatch(values);
    // A unicast that went out counts as at least one socket; otherwise a batch with no live local
    // socket would return 0, which means nothing was sent.
    return anyUnicast ? std::max<std::size_t>(sockets, 1) : sockets;
}

std::size_t SendModifyIp(SearchTransport& transport, const NetworkForm& form, RoutedSend* routed)
{
    SetNetworkValues values = ToSetNetworkValues(form);
    RoutedSend how = RoutedSend::kLocalSubnet;
    const uint32_t device = UnicastAddressOf(form);
    if (!OnLocalSubnet(device, transport.LocalSubnets()))
        how = transport.SendSetNetworkTo(device, values) == SearchTransport::TargetSend::kSent
                  ? RoutedSend::kUnicast
                  : RoutedSend::kNoRoute;
    // Stored before the local copies go out, which follow even after kNoRoute; a null `routed`
    // means the caller does not need the answer.
    if (routed)
        *routed = how;
    std::size_t sockets = transport.SendSetNetwork(values);
    return how == RoutedSend::kUnicast ? std::max<std::size_t>(sockets, 1) : sockets;
}

} // namespace trelvik

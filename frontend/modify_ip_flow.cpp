#include "frontend/modify_ip_flow.h"

#include "netconfig/target_clash.h"
#include "platform/debug_trace.h"

#include <algorithm>

namespace trelvik {

bool RunModifyIp(FlowWindow& window, const ModifyIpRequest& request, const ModifyIpActions& actions)
{
    using Tone = FlowWindow::Tone;
    if (std::any_of(request.selected.begin(), request.selected.end(),
                    [](const DeviceRecord& row) { return row.IsOnvif(); })) {
        window.ShowMessage(OnvifRowRefusal(), Tone::kWarning);
        return false;
    }
    const NetworkForm& form = request.form;
    // The request reaches every device holding 原IP and the check value: when the
    // list shows more than one, or the picked MAC in several rows, none is chosen.
    TargetClash clash = FindTargetClash(request.listed, form.origIp, form.macCrc, request.targetMac);
    if (clash.Ambiguous()) {
        window.ShowMessage(TargetClashMessage(clash, request.listed), Tone::kWarning);
        return false;
    }
    ModifyIpDecision decision = CheckModifyIpForm(form);
    if (decision.action == ModifyIpAction::kRefuse) {
        window.ShowMessage(decision.message, Tone::kWarning);
        return false;
    }
    if (decision.action == ModifyIpAction::kAskGateway) {
        // Cancel leaves the form exactly as the user typed it.
        if (!window.Ask(decision.message, Tone::kWarning))
            return false;
        decision = ConfirmModifyIpForm(form);
    }
    if (decision.gatewayFilledIn || decision.dnsFilledIn)
        actions.showFilledIn(decision.form);
    RoutedSend routed = RoutedSend::kLocalSubnet;
    std::size_t sockets = actions.send(decision.form, &routed);
    DebugTrace("set-network request sent on %zu socket(s)\n", sockets);
    // The user sees where the request went when it is not the address the row shows.
    if (std::string note = UnicastAddressNote(form.origIp, form.replyFrom);
        routed == RoutedSend::kUnicast && !note.empty())
        window.ShowMessage(note, Tone::kInformation);
    return true;
}

} // namespace trelvik

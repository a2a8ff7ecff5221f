// Commands of the network form: the set-network request and the address check.
#include "ui/qt/dialog_text.h"
#include "ui/qt/trelvik_dlg_command.h"
#include "netconfig/modify_ip.h"
#include "netconfig/target_clash.h"
#include "platform/debug_trace.h"
#include "platform/ipv4.h"

namespace trelvik {

void CTrelvikDlg::OnBnClickedModifyIp()
{
    if (IsCommandRunning() || RefuseOnvifRows(SelectedDeviceRows()))
        return;
    UpdateData(true);
    NetworkForm form;
    form.origIp = m_dwOrigIp;
    form.newIp = m_dwNewIp;
    form.netMask = m_dwNetMask;
    form.gateway = m_dwGateway;
    form.dns = m_dwDns;
    form.useDhcp = m_bUseDHCP;
    form.macCrc = m_dwMacCrcValue;
    form.replyFrom = m_dwOrigReplyFrom;

    // The request reaches every device holding 原IP and the check value: when the
    // list shows more than one, or the picked MAC in several rows, none is chosen.
    std::vector<DeviceRecord> rows = ListedDeviceRecords();
    TargetClash clash = FindTargetClash(rows, form.origIp, form.macCrc, m_strTargetMac);
    if (clash.Ambiguous()) {
        ShowMessage(Text(TargetClashMessage(clash, rows)), QMessageBox::Warning, QMessageBox::Ok);
        return;
    }

    ModifyIpDecision decision = CheckModifyIpForm(form);
    if (decision.action == ModifyIpAction::kRefuse) {
        ShowMessage(Text(decision.message), QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    if (decision.action == ModifyIpAction::kAskGateway) {
        // Cancel leaves the form exactly as the user typed it.
        if (ShowMessage(Text(decision.message), QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel) !=
            QMessageBox::Ok)
            return;
        decision = ConfirmModifyIpForm(form);
    }
    if (decision.gatewayFilledIn || decision.dnsFilledIn) {
        m_dwGateway = decision.form.gateway;
        m_dwDns = decision.form.dns;
        UpdateData(false);
    }
    // A few sockets at 50 ms each: short enough to send from the window thread.
    RoutedSend routed = RoutedSend::kLocalSubnet;
    std::size_t sockets = SendModifyIp(Transport(), decision.form, &routed);
    DebugTrace("set-network request sent on %zu socket(s)\n", sockets);
    // The user sees where the request went when it is not the address the row shows.
    if (std::string note = UnicastAddressNote(form.origIp, form.replyFrom); routed == RoutedSend::kUnicast && !note.empty())
        ShowMessage(Text(note), QMessageBox::Information, QMessageBox::Ok);
}

void CTrelvikDlg::OnBnClickedPing()
{
    if (IsCommandRunning())
        return;
    UpdateData(true);
    // The 新IP field is tested, also when DHCP has disabled it. The user typed it,
    // but an address no device can hold is not worth an echo.
    uint32_t newIp = m_dwNewIp;
    if (RefuseTarget(newIp, TargetOrigin::kTypedByUser))
        return;
    AddressChecker checker = m_addressChecker;
    if (!checker)
        checker = [](uint32_t ip, std::chrono::milliseconds timeout) { return CheckNewAddress(ip, timeout); };
    std::chrono::milliseconds timeout = m_pingTimeout;
    DebugTrace("ping %s\n", FormatDottedIp(newIp).c_str());
    RunDeviceCommand([checker, newIp, timeout] { return checker(newIp, timeout); },
                     [this](const AddressCheck& check) {
                         ShowMessage(QString::fromStdString(check.message), QMessageBox::Warning, QMessageBox::Ok);
                     });
}

} // namespace trelvik

// Commands of the network form: the set-network request and the address check.
#include "ui/qt/dialog_text.h"
#include "ui/qt/trelvik_dlg_command.h"
#include "frontend/modify_ip_flow.h"
#include "platform/debug_trace.h"
#include "platform/ipv4.h"

namespace trelvik {

void CTrelvikDlg::OnBnClickedModifyIp()
{
    if (IsCommandRunning())
        return;
    UpdateData(true);
    ModifyIpRequest request;
    request.selected = RowRecords(SelectedDeviceRows());
    request.listed = ListedDeviceRecords();
    request.targetMac = m_strTargetMac;
    NetworkForm& form = request.form;
    form.origIp = m_dwOrigIp;
    form.newIp = m_dwNewIp;
    form.netMask = m_dwNetMask;
    form.gateway = m_dwGateway;
    form.dns = m_dwDns;
    form.useDhcp = m_bUseDHCP;
    form.macCrc = m_dwMacCrcValue;
    form.replyFrom = m_dwOrigReplyFrom;
    ModifyIpActions actions;
    actions.showFilledIn = [this](const NetworkForm& filled) {
        m_dwGateway = filled.gateway;
        m_dwDns = filled.dns;
        UpdateData(false);
    };
    // A few sockets at 50 ms each: short enough to send from the window thread.
    actions.send = [this](const NetworkForm& sent, RoutedSend* routed) { return SendModifyIp(Transport(), sent, routed); };
    RunModifyIp(*m_flowView, request, actions);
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

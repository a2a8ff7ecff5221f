// Hand-off of the selected devices to the host client, and the host's close.
#include "app/host_config.h"
#include "app/host_link.h"
#include "app/trelvik_dlg.h"
#include "controls/sort_list_ctrl.h"
#include "platform/debug_trace.h"
#include "platform/ipv4.h"


namespace trelvik {

namespace {

// The hidden 添加 button's command as another program sends it: notification 0
// (a click) in the high word, the control's id in the low word.
constexpr uint32_t kAddCommandWParam = IDC_BT_ADD;

} // namespace

void CTrelvikDlg::StartHostLink()
{
    m_hostLink = CreateHostLink(this, [this](const WindowMessage& message) {
        WindowProc(message.message, message.wParam, message.lParam);
    });
}

intptr_t CTrelvikDlg::WindowProc(uint32_t message, uint32_t wParam, uint32_t lParam)
{
    (void)lParam;
    if (m_bShutDown)
        return 0;
    if (message == WM_HOST_CLOSE) {
        // Only a program that the host started (-Soft) is the host's to close.
        // During an upgrade the close waits until the outcome has been shown.
        if (m_bSoftMode && !DeferCloseForUpgrade())
            done(QDialog::Rejected);
    } else if (message == WM_COMMAND && wParam == kAddCommandWParam) {
        OnBnClickedAdd();
    }
    // Other commands from outside are not ours to run: only the host's two
    // messages are part of the exchange.
    return 0;
}

void CTrelvikDlg::OnBnClickedAdd()
{
    std::string title = ReadHostClientTitle(kHostConfigPath);
    HostLink::HostWindow host = m_hostLink ? m_hostLink->FindHostWindow(title) : 0;
    if (host == 0)
        return;
    std::vector<WindowMessage> messages;
    for (int row : SelectedDeviceRows()) {
        const ListItemData* data = m_listDevice->GetItemData(row);
        messages.push_back({WM_HOST_ADD_DEVICE, ParseDottedIp(m_listDevice->GetItemText(row, kColIp).toStdString()),
                            data ? data->dwData : 0u});
    }
    if (messages.empty())
        return;
    if (!m_hostLink->PostMessages(host, messages))
        DebugTrace("host window 0x%x refused the hand-off", static_cast<unsigned>(host));
}

void CTrelvikDlg::OnNMRClickDeviceList(const QPoint& viewportPos)
{
    // A right click changes nothing here; the list's context menu comes with the
    // context-menu event (trelvik_dlg_site.cpp).
    (void)viewportPos;
}

} // namespace trelvik

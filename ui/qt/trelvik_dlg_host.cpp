// Hand-off of the selected devices to the host client, and the host's close.
#include "frontend/host_config.h"
#include "ui/qt/host_link.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "platform/debug_trace.h"
#include "platform/ipv4.h"


namespace trelvik {

void CTrelvikDlg::StartHostLink()
{
    m_hostLink = CreateHostLink(this, [this](const WindowMessage& message) {
        WindowProc(message.message, message.wParam, message.lParam);
    });
}

intptr_t CTrelvikDlg::WindowProc(uint32_t message, uint32_t wParam, uint32_t lParam)
{
    if (m_bShutDown)
        return 0;
    switch (HostRequestOf({message, wParam, lParam}, m_bSoftMode)) {
    case HostRequest::kClose:
        // During an upgrade the close waits until the outcome has been read.
        if (!m_upgrade || m_upgrade->OnClose(CloseSource::kHost))
            done(QDialog::Rejected);
        break;
    case HostRequest::kAdd:
        OnBnClickedAdd();
        break;
    case HostRequest::kNone:
        break;
    }
    return 0;
}

void CTrelvikDlg::OnBnClickedAdd()
{
    std::string title = ReadHostClientTitle(kHostConfigPath);
    HostLink::HostWindow host = m_hostLink ? m_hostLink->FindHostWindow(title) : 0;
    if (host == 0)
        return;
    std::vector<WindowMessage> messages = HandOffMessages(RowRecords(SelectedDeviceRows()));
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

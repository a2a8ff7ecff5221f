#include "app/device_command.h"

#include "app/dialog_template.h"
#include "controls/dlg_ctrl_id.h"
#include "controls/sort_list_ctrl.h"

#include <array>

namespace trelvik {

namespace {

// The commands that wait on a device rest while one of them runs.
constexpr std::array kDeviceCommandButtons{IDC_BT_MODIFY_IP, IDC_BT_PING,    IDC_BT_UPGRADE,
                                           IDC_BT_SET_P2P,   IDC_BT_GET_P2P, IDC_BT_GET_FIRM_VER};

} // namespace

void CTrelvikDlg::BeginDeviceCommand()
{
    m_bDeviceCommandRunning = true;
    m_restedControls.clear();
    for (int id : kDeviceCommandButtons) {
        QWidget* button = GetDlgItem(this, id);
        if (button && button->isEnabled()) {
            m_restedControls.emplace_back(button);
            button->setEnabled(false);
        }
    }
    setCursor(Qt::BusyCursor);
}

void CTrelvikDlg::EndDeviceCommand()
{
    for (const QPointer<QWidget>& control : m_restedControls)
        if (control)
            control->setEnabled(true);
    m_restedControls.clear();
    unsetCursor();
    m_bDeviceCommandRunning = false;
}

std::optional<int> CTrelvikDlg::FirstSelectedRow() const
{
    std::vector<int> rows = SelectedDeviceRows();
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

} // namespace trelvik

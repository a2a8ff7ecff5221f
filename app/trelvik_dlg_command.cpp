// Device commands: the worker that waits on a device, and the buttons that rest meanwhile.
#include "app/trelvik_dlg_command.h"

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
    Q_ASSERT(!m_commandRunning);
    m_commandRunning.emplace(*this, CommandRunningGuard::Command::kDeviceCommand,
                             std::vector<int>(kDeviceCommandButtons.begin(), kDeviceCommandButtons.end()),
                             CommandRunningGuard::Rest{.busyCursor = true});
}

void CTrelvikDlg::EndDeviceCommand()
{
    if (IsDeviceCommandRunning())
        m_commandRunning.reset();
}

std::optional<int> CTrelvikDlg::FirstSelectedRow() const
{
    std::vector<int> rows = SelectedDeviceRows();
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

} // namespace trelvik

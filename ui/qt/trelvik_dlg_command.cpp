// Device commands: the worker that waits on a device, and the buttons that rest meanwhile.
#include "ui/qt/trelvik_dlg_command.h"

#include "frontend/dialog_template.h"
#include "ui/qt/controls/dlg_ctrl_id.h"
#include "ui/qt/controls/sort_list_ctrl.h"


namespace trelvik {

void CTrelvikDlg::BeginDeviceCommand()
{
    Q_ASSERT(!m_commandRunning);
    m_commandRunning.emplace(*this, RunningCommand::kDeviceCommand, RestedControls(RunningCommand::kDeviceCommand),
                             RestStyleOf(RunningCommand::kDeviceCommand));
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

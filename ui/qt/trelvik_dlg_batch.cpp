// 批量修改IP from the device list's context menu.
#include "ui/qt/batch_address_dialog.h"
#include "ui/qt/dialog_text.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "platform/local_interfaces.h"

#include <QAction>
#include <QMenu>

namespace trelvik {

// Gathers the selected rows, the records of the whole list and the form's network fields into a
// Setup, and opens the batch dialog on it without blocking the window. Nothing opens when no row
// is selected, a command is running or RefuseOnvifRows turns the selection down.
void CTrelvikDlg::OpenBatchAddressDialog()
{
    std::vector<int> rows = SelectedDeviceRows();
    if (rows.empty() || IsCommandRunning() || RefuseOnvifRows(rows))
        return;
    // Reads the form into the members first, so the settings copied below are those on screen now.
    UpdateData(true);
    BatchAddressDialog::Setup setup;
    for (int row : rows)
        setup.picked.push_back(static_cast<std::size_t>(row));
    setup.listed = ListedDeviceRecords();
    setup.settings.start = m_dwNewIp;
    setup.settings.mask = m_dwNetMask;
    setup.settings.gateway = m_dwGateway;
    setup.settings.dns = m_dwDns;
    setup.interfaces = ParseInterfaceList(m_settings.interfaces);
    setup.deviceCodePage = m_settings.deviceCodePage;
    setup.searchWait = m_batchSearchWait;
    setup.check = m_batchAddressCheck;
    // The list shows the devices where they are now.
    setup.finished = [dialog = QPointer<CTrelvikDlg>(this)] {
        if (dialog && !dialog->HasShutDown())
            dialog->OnBnClickedSearch();
    };
    auto* batch = new BatchAddressDialog(std::move(setup), this);
    batch->setAttribute(Qt::WA_DeleteOnClose);
    batch->show();
}

} // namespace trelvik

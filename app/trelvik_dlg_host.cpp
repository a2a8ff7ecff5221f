// Hand-off of the selected devices to the host client.
#include "app/trelvik_dlg.h"

namespace trelvik {

void CTrelvikDlg::OnBnClickedAdd()
{
}

void CTrelvikDlg::OnNMRClickDeviceList(const QPoint& viewportPos)
{
    (void)viewportPos;
}

} // namespace trelvik

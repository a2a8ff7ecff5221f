// Device web commands: firmware version, P2P settings, the device's web page.
#include "app/trelvik_dlg.h"

namespace trelvik {

void CTrelvikDlg::OnBnClickedBtGetFirmVer()
{
}

void CTrelvikDlg::OnBnClickedGetP2p()
{
}

void CTrelvikDlg::OnBnClickedSetP2p()
{
}

void CTrelvikDlg::OnBnClickedOpenWeb()
{
}

void CTrelvikDlg::OnNMDblclkDeviceList(const QPoint& viewportPos)
{
    (void)viewportPos;
}

} // namespace trelvik

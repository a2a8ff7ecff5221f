// Firmware upgrade: choosing the package and sending it.
#include "app/trelvik_dlg.h"

namespace trelvik {

void CTrelvikDlg::OnBnClickedAddFile()
{
}

void CTrelvikDlg::OnBnClickedUpgrade()
{
}

} // namespace trelvik

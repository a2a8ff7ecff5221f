// Commands of the network form: the set-network request and the address check.
#include "app/trelvik_dlg.h"

namespace trelvik {

void CTrelvikDlg::OnBnClickedModifyIp()
{
}

void CTrelvikDlg::OnBnClickedPing()
{
}

} // namespace trelvik

#include "app/trelvik_app.h"

#include "app/trelvik_dlg.h"

namespace trelvik {

CTrelvikApp::CTrelvikApp(QStringList commandLine) : m_commandLine(std::move(commandLine))
{
}

bool CTrelvikApp::IsSoftModeCommandLine(const QStringList& commandLine)
{
    // The tail as one text, the way the host client's command line reads.
    return commandLine.mid(1).join(u' ') == QStringLiteral("-Soft");
}

bool CTrelvikApp::InitInstance()
{
    m_bSoftMode = IsSoftModeCommandLine(m_commandLine);
    CTrelvikDlg dlg;
    dlg.SetSoftMode(m_bSoftMode);
    if (m_onDialogReady)
        m_onDialogReady(dlg);
    dlg.exec();
    return false;
}

} // namespace trelvik

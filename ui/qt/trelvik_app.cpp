#include "ui/qt/trelvik_app.h"

#include "ui/qt/dialog_text.h"
#include "ui/qt/trelvik_dlg.h"
#include "frontend/host_config.h"
#include "frontend/settings_notice.h"
#include "platform/language.h"
#include "platform/settings.h"

#include <QTimer>

namespace trelvik {

CTrelvikApp::CTrelvikApp(QStringList commandLine) : m_commandLine(std::move(commandLine))
{
}

bool CTrelvikApp::IsSoftModeCommandLine(const QStringList& commandLine)
{
    // The tail as one text, the way the host client's command line reads.
    return IsSoftModeCommandTail(commandLine.mid(1).join(u' ').toStdString());
}

bool CTrelvikApp::InitInstance()
{
    m_bSoftMode = IsSoftModeCommandLine(m_commandLine);
    CTrelvikDlg::Options options;
    std::string settingsError;
    options.settings = LoadSettings({}, &settingsError);
    options.discovery = DiscoveryOptionsFromEnvironment();
    UseChosenLanguage(options.settings->language, "trelvik");
    CTrelvikDlg dlg(options);
    dlg.SetSoftMode(m_bSoftMode);
    // Said once the window is up, so that the box has the dialog to sit on.
    if (!settingsError.empty())
        QTimer::singleShot(0, &dlg, [&dlg, settingsError] {
            dlg.ShowMessage(QString::fromStdString(UnreadableSettingsMessage(settingsError)), QMessageBox::Warning);
        });
    if (m_onDialogReady)
        m_onDialogReady(dlg);
    dlg.exec();
    return false;
}

} // namespace trelvik

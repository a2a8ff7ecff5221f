#pragma once

#include <QStringList>

#include <functional>

namespace trelvik {

class CTrelvikDlg;

// The application object: decides from the command line whether a host client
// started the program, then runs the main dialog modally.
class CTrelvikApp {
public:
    // `commandLine` as the process got it, the program's name first.
    explicit CTrelvikApp(QStringList commandLine);

    // Runs the dialog until it closes. Returns false: the process then ends.
    bool InitInstance();

    // True when the command-line tail is exactly "-Soft".
    static bool IsSoftModeCommandLine(const QStringList& commandLine);

    bool m_bSoftMode = false;

    // Called with the dialog once it is built, before it runs (tests drive it).
    std::function<void(CTrelvikDlg&)> m_onDialogReady;

private:
    QStringList m_commandLine;
};

} // namespace trelvik

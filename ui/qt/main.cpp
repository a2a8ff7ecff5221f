// trelvik: the desktop program.
#include "ui/qt/info_switches.h"
#include "ui/qt/trelvik_app.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The command line as given, before Qt takes out the options it knows.
    QStringList commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine << QString::fromLocal8Bit(argv[i]);
    if (std::optional<int> status = trelvik::AnswerInfoSwitch(commandLine))
        return *status;
    QApplication qtApp(argc, argv);
    // Ties the window to res/trelvik.desktop (its name and icon in a taskbar).
    QGuiApplication::setDesktopFileName(QStringLiteral("trelvik"));
    trelvik::CTrelvikApp theApp(commandLine);
    theApp.InitInstance();
    return 0;
}

// The dialog left open with 自动刷新, for scripts/soak.sh: it searches every second
// and, every second, writes the MACs of the rows it shows as answering (greyed
// rows left out) to FILE, one per line, replacing the file whole.
// Usage: trelvik_soak_dialog FILE      (offscreen; ends on SIGTERM)
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "discovery/device_record.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: trelvik_soak_dialog FILE\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    QApplication app(argc, argv);
    trelvik::CTrelvikDlg::Options options;
    options.settings = trelvik::Settings{};
    if (const char* interfaces = std::getenv("TRELVIK_INTERFACES"))
        options.settings->interfaces = interfaces;
    options.settings->autoRefreshSeconds = 1;
    trelvik::CTrelvikDlg dlg(options);
    dlg.show();
    auto* autoRefresh = dlg.findChild<QCheckBox*>(QStringLiteral("autoRefresh"));
    if (!autoRefresh) {
        std::fprintf(stderr, "trelvik_soak_dialog: no 自动刷新 box\n");
        return 1;
    }
    autoRefresh->click();

    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return;
        trelvik::CSortListCtrl& list = dlg.DeviceList();
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (!dlg.IsRowGone(row))
                out.write((list.GetItemText(row, trelvik::kColMac) + u'\n').toUtf8());
        out.commit();
    });
    writer.start(1000);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// The device list under a burst: 5000 replies queued at once become rows through
// one queued call each, as the receive thread delivers them, while the window
// is shown (offscreen) and repaints; then one sort by address.
// Usage: trelvik_gui_bench [replies]
#include "app/trelvik_dlg.h"
#include "controls/sort_list_ctrl.h"
#include "discovery/reply_queue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace trelvik;

namespace {

ReplyBlock DeviceReply(int index)
{
    static const char* const kTypes[] = {"IPCAMERA", "NVR", "DVS", "DECODER"};
    SearchReplyFields fields;
    fields.devType = kTypes[index % 4];
    // Addresses in an order that a sort by address has to rearrange.
    int scrambled = (index * 7919) % 65536;
    fields.ipAddr = "10.20." + std::to_string(scrambled / 256) + "." + std::to_string(scrambled % 256);
    fields.mac = {0x00, 0x1A, 0x2B, static_cast<uint8_t>(index >> 16), static_cast<uint8_t>(index >> 8),
                  static_cast<uint8_t>(index)};
    fields.model = "TRV-" + std::string(fields.devType) + "-" + std::to_string(index);
    fields.httpPort = 80;
    fields.macCrc = static_cast<uint8_t>(index * 31);
    return BuildSearchReply(fields);
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct BurstResult {
    double listedMs;
    double settledMs; // until the paint after the last row
    int paintsDuring;
};

// Queues `count` replies at once from another thread, one queued call per reply.
// `repaintEvery` > 0 also paints the window after that many rows, as a screen
// refresh would while a slower stream comes in.
BurstResult RunBurst(CTrelvikDlg& dlg, int count, int repaintEvery)
{
    dlg.DeviceList().DeleteAllItems();
    dlg.OnBnClickedSearch(); // empties the list and the duplicate table; sends on no interface
    ReplyQueue queue;
    for (int i = 0; i < count; ++i)
        queue.Push({DeviceReply(i), 0});
    PaintCounter counter;
    dlg.DeviceList().viewport()->installEventFilter(&counter);

    QElapsedTimer timer;
    timer.start();
    std::thread receiver([&] {
        for (int i = 0; i < count; ++i)
            QMetaObject::invokeMethod(
                &dlg,
                [&] {
                    if (std::optional<ReceivedReply> reply = queue.TakeFront())
                        dlg.AddDeviceReply(reply->bytes, reply->from);
                    if (repaintEvery > 0 && dlg.DeviceList().GetItemCount() % repaintEvery == 0)
                        dlg.repaint();
                },
                Qt::QueuedConnection);
    });
    while (dlg.DeviceList().GetItemCount() < count)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    double listed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    int paintsDuring = counter.paints;
    receiver.join();
    dlg.repaint();
    double settled = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    dlg.DeviceList().viewport()->removeEventFilter(&counter);
    return {listed, settled, paintsDuring};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    // The bench sends nothing, but keep any search on loopback all the same.
    qputenv("TRELVIK_INTERFACES", "127.0.0.1");
    QApplication app(argc, argv);
    int count = argc > 1 ? std::atoi(argv[1]) : 5000;

    CTrelvikDlg dlg;
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }

    BurstResult burst = RunBurst(dlg, count, 0);
    std::printf("%d replies queued at once: all listed after %.1f ms, painted after %.1f ms (%d paints during)\n",
                count, burst.listedMs, burst.settledMs, burst.paintsDuring);
    BurstResult painted = RunBurst(dlg, count, 100);
    std::printf("same, painting every 100 rows:   all listed after %.1f ms, painted after %.1f ms (%d paints during)\n",
                painted.listedMs, painted.settledMs, painted.paintsDuring);

    CSortListCtrl& list = dlg.DeviceList();
    QElapsedTimer timer;
    timer.start();
    list.OnColumnClick(kColIp);
    double sortMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    dlg.repaint();
    double sortPaintedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("sort of %d rows by address: %.1f ms, painted after %.1f ms; first %s, last %s\n",
                list.GetItemCount(), sortMs, sortPaintedMs, qPrintable(list.GetItemText(0, kColIp)),
                qPrintable(list.GetItemText(list.GetItemCount() - 1, kColIp)));
    timer.restart();
    list.OnColumnClick(kColModel);
    std::printf("sort of %d rows by model (text): %.1f ms\n", list.GetItemCount(),
                static_cast<double>(timer.nsecsElapsed()) / 1e6);
    double modelSortMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("figure\tdevice list\t%d replies queued at once: until all listed / painted\t%.1f / %.1f\tms\n", count,
                burst.listedMs, burst.settledMs);
    std::printf("figure\tdevice list\tone sort of %d rows by address / by model\t%.1f / %.1f\tms\n",
                list.GetItemCount(), sortMs, modelSortMs);
    dlg.close();
    return 0;
}

// The device list under a burst: replies fed to a reply queue of the dialog's
// capacity as fast as it takes them, from another thread, and listed as the
// dialog lists them (one queued call takes a batch while replies wait), while the
// window is shown (offscreen) and repaints; then one sort by address.
// Usage: trelvik_gui_bench [replies]   (65536 by default)
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "discovery/reply_queue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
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
    bool complete = false; // every reply listed before the deadline
    double listedMs = 0;
    double settledMs = 0; // until the paint after the last row
    int paintsDuring = 0;
    int rows = 0;
};

// As the dialog takes them from its transport.
constexpr std::size_t kRepliesPerCall = 2048;
// No run waits longer than this for its rows.
constexpr auto kDeadline = std::chrono::seconds(60);

// What the feeding thread and the window's calls share; held by both, so that a
// call still queued when a run gives up finds it alive.
struct Feed {
    ReplyQueue queue; // the dialog's capacity: a full queue makes the feeder wait
    std::atomic<bool> posted{false};
    std::atomic<bool> stop{false};
    std::vector<ReceivedReply> batch;
};

void PostTake(const std::shared_ptr<Feed>& feed, CTrelvikDlg& dlg, bool paintEachBatch)
{
    if (feed->posted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        &dlg,
        [feed, &dlg, paintEachBatch] {
            feed->posted = false;
            if (feed->queue.TakeBatch(feed->batch, kRepliesPerCall) == 0)
                return;
            dlg.DeviceList().setUpdatesEnabled(false);
            for (const ReceivedReply& reply : feed->batch)
                dlg.AddDeviceReply(reply.bytes, reply.from);
            dlg.DeviceList().setUpdatesEnabled(true);
            if (paintEachBatch)
                dlg.repaint();
            if (feed->queue.Size() > 0)
                PostTake(feed, dlg, paintEachBatch);
        },
        Qt::QueuedConnection);
}

// Feeds `count` replies from another thread, each as soon as the queue has room,
// and lists them as they are taken. `paintEachBatch` paints the window after each
// batch, as a screen refresh would while a slower stream comes in.
BurstResult RunBurst(CTrelvikDlg& dlg, int count, bool paintEachBatch)
{
    dlg.DeviceList().DeleteAllItems();
    dlg.OnBnClickedSearch(); // empties the list and the duplicate table; sends on no interface
    std::vector<ReplyBlock> replies;
    replies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        replies.push_back(DeviceReply(i));
    auto feed = std::make_shared<Feed>();
    PaintCounter counter;
    dlg.DeviceList().viewport()->installEventFilter(&counter);

    QElapsedTimer timer;
    timer.start();
    std::thread feeder([&replies, feed, &dlg, paintEachBatch] {
        for (const ReplyBlock& reply : replies) {
            while (feed->queue.Size() >= kReplyQueueCapacity && !feed->stop)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (feed->stop)
                return;
            feed->queue.Push({reply, 0});
            PostTake(feed, dlg, paintEachBatch);
        }
    });
    BurstResult result;
    const qint64 deadlineMs = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count();
    while (dlg.DeviceList().GetItemCount() < count && timer.elapsed() < deadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    result.complete = dlg.DeviceList().GetItemCount() >= count;
    result.rows = dlg.DeviceList().GetItemCount();
    result.listedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    result.paintsDuring = counter.paints;
    feed->stop = true;
    feeder.join();
    dlg.repaint();
    result.settledMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    dlg.DeviceList().viewport()->removeEventFilter(&counter);
    if (feed->queue.Dropped() > 0)
        std::fprintf(stderr, "the reply queue dropped %llu replies\n",
                     static_cast<unsigned long long>(feed->queue.Dropped()));
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    // No local interface has this address: a search opens no socket and sends
    // nothing, so no device on this machine adds rows of its own.
    qputenv("TRELVIK_INTERFACES", "192.0.2.1");
    QApplication app(argc, argv);
    int count = argc > 1 ? std::atoi(argv[1]) : 65536;

    CTrelvikDlg dlg;
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }

    BurstResult burst = RunBurst(dlg, count, false);
    std::printf("%d replies fed as the queue takes them: all listed after %.1f ms (goal at most 1000), painted after "
                "%.1f ms (%d paints during)\n",
                count, burst.listedMs, burst.settledMs, burst.paintsDuring);
    BurstResult painted = RunBurst(dlg, count, true);
    std::printf("same, painting after each batch:   all listed after %.1f ms, painted after %.1f ms (%d paints "
                "during)\n",
                painted.listedMs, painted.settledMs, painted.paintsDuring);
    if (!burst.complete || !painted.complete) {
        std::fprintf(stderr, "gave up after %lld s: %d and %d of %d rows listed\n",
                     static_cast<long long>(kDeadline.count()), burst.rows, painted.rows, count);
        return 1;
    }

    CSortListCtrl& list = dlg.DeviceList();
    QElapsedTimer timer;
    timer.start();
    list.OnColumnClick(kColIp);
    double sortMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    dlg.repaint();
    double sortPaintedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("sort of %d rows by address: %.1f ms (goal at most 200), painted after %.1f ms; first %s, last %s\n",
                list.GetItemCount(), sortMs, sortPaintedMs, qPrintable(list.GetItemText(0, kColIp)),
                qPrintable(list.GetItemText(list.GetItemCount() - 1, kColIp)));
    timer.restart();
    list.OnColumnClick(kColModel);
    std::printf("sort of %d rows by model (text): %.1f ms\n", list.GetItemCount(),
                static_cast<double>(timer.nsecsElapsed()) / 1e6);
    double modelSortMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("figure\tdevice list\t%d replies fed as the queue takes them: until all listed / painted\t%.1f / %.1f\tms\n", count,
                burst.listedMs, burst.settledMs);
    std::printf("figure\tdevice list\tone sort of %d rows by address / by model\t%.1f / %.1f\tms\n",
                list.GetItemCount(), sortMs, modelSortMs);
    dlg.close();
    return 0;
}

// The dialog's site view offscreen: the count line, the filter, the list's context
// menu and export, and where the new controls sit. Nothing here sends a datagram.
#include "ui/qt/dialog_units.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "discovery/device_export.h"
#include "discovery/device_record.h"
#include "dialog_harness.h"
#include "gui_test_support.h"
#include "platform/code_page.h"
#include "ui/qt/controls/plain_text.h"
#include "tests/support/process_memory.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace trelvik {
namespace {

using test::Control;
using test::MakeReply;
using test::WaitUntil;

// Rows come from replies handed straight to the dialog, with no search and no fleet, so their
// order and contents are fixed by each test.
class DialogSiteTest : public test::DialogHarness {
protected:
    void SetUp() override { OpenDialog(); }

    // Found by object name; the result is null if no such label exists.
    QLabel* CountLine() { return dlg->findChild<QLabel*>(QStringLiteral("deviceCount")); }
    QLineEdit* Filter() { return dlg->findChild<QLineEdit*>(QStringLiteral("deviceFilter")); }

    // Lists the replies and keeps them, for the expected export.
    void Add(const ReplyBlock& reply)
    {
        // Only replies added through here reach ExpectedRecords. A test that calls AddDeviceReply
        // itself leaves the expected export without that row.
        replies.push_back(reply);
        dlg->AddDeviceReply(reply);
    }

    void AddSite()
    {
        // The filter and export tests depend on these values: "TRV-" occurs in the first and third
        // models only, 8554 in the third device only, and the second model holds an equals sign,
        // quotes and a comma.
        Add(MakeReply("IPCAMERA", "127.0.31.1", 1, 11, "TRV-Lobby"));
        Add(MakeReply("NVR", "127.0.31.2", 2, 22, "=HYPERLINK(\"http://x\",\"y\")"));
        Add(MakeReply("DVS", "127.0.31.3", 3, 33, "TRV-Gate", 8554, 7));
    }

    // The rows as the core decodes the same replies, numbered in arrival order.
    std::vector<DeviceRecord> ExpectedRecords() const
    {
        std::vector<DeviceRecord> records;
        for (const ReplyBlock& reply : replies) {
            // The number is the count of records so far plus one, so a reply that fails to decode
            // uses up no number: if the second of three failed, the others would be 1 and 2.
            std::optional<DeviceRecord> record =
                DecodeReply(reply, static_cast<int>(records.size()) + 1, dlg->DeviceCodec());
            if (record)
                records.push_back(*record);
        }
        return records;
    }

    // Asks the view which rows are hidden, since GetItemCount includes rows the filter has hidden.
    std::set<QString> ShownAddresses()
    {
        std::set<QString> shown;
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (!List().isRowHidden(row))
                shown.insert(List().GetItemText(row, kColIp));
        return shown;
    }

    // Matches the whole text, ellipsis included, among the menu's top-level actions; null when
    // there is none.
    QAction* MenuAction(QMenu& menu, const QString& text)
    {
        for (QAction* action : menu.actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    std::vector<ReplyBlock> replies;
};

TEST_F(DialogSiteTest, RightClickOnTheListOpensTheMenuWithExport)
{
    AddSite();
    QStringList shown;
    QRect cell = List().visualRect(List().model()->index(1, kColIp));
    // The event carries the position twice: in viewport coordinates, to find the row, and in
    // screen coordinates, to place the menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(), List().viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(List().viewport(), &event);
    QApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "the menu pops up without a loop of its own";
    // The texts are copied before the menu is closed, so nothing below depends on the menu still
    // existing.
    for (QAction* action : menu->actions())
        shown << action->text();
    menu->close();
    EXPECT_TRUE(shown.contains(QStringLiteral("导出列表…"))) << shown.join(u',').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("批量修改IP…"))) << shown.join(u',').toStdString();
    EXPECT_EQ(List().GetItemCount(), 3) << "the menu changes nothing by itself";
}

// One save: the name and type picked in the dialog, and the format that must come out of them.
struct ExportCase {
    const char* name;
    const char* fileName;
    bool jsonFilter; // the type chosen in the save dialog
    bool json;       // what the file must hold
};

void PrintTo(const ExportCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogExportTest : public DialogSiteTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(DialogExportTest, WritesEveryRowThroughTheCoreWriter)
{
    const ExportCase& c = GetParam();
    AddSite();
    // The filter hides rows from the view, not from the export.
    Filter()->setText(QStringLiteral("lobby"));
    // Proves the filter is in force before the export: of the three models only TRV-Lobby contains
    // "lobby", in another case.
    ASSERT_EQ(ShownAddresses().size(), 1u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QString::fromUtf8(c.fileName));
    int asked = 0;
    // Stands in for the save dialog: it returns the path and reports the chosen type through the
    // pointer. The count shows that one export asks once.
    dlg->SetExportFileChooser([&](QWidget*, QString* filter) {
        ++asked;
        *filter = c.jsonFilter ? CTrelvikDlg::JsonExportFilter() : CTrelvikDlg::CsvExportFilter();
        return path;
    });
    QMenu menu;
    // The menu is filled without being popped up, so the action can be triggered directly.
    dlg->FillDeviceListMenu(menu);
    QAction* exportAction = MenuAction(menu, QStringLiteral("导出列表…"));
    ASSERT_NE(exportAction, nullptr);
    exportAction->trigger();
    EXPECT_EQ(asked, 1);
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();

    // The expected bytes come from the same writers the core offers, so this checks the choice of
    // format and the rows, their order and their numbers, not the format itself.
    std::ostringstream expected;
    if (c.json)
        PrintDeviceJson(expected, ExpectedRecords());
    else
        PrintDeviceCsv(expected, ExpectedRecords());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), expected.str());
    EXPECT_NE(expected.str().find("TRV-Gate"), std::string::npos) << "rows the filter hides are written too";
}

// A recognised extension decides the format in either case of letters: site.CSV is written as CSV
// although JSON was chosen. The chosen type counts only for a name without an extension.
INSTANTIATE_TEST_SUITE_P(
    Files, DialogExportTest,
    ::testing::Values(ExportCase{"csv_extension", "site.csv", false, false},
                      ExportCase{"json_extension", "site.json", false, true},
                      ExportCase{"extension_wins_over_the_type", "site.CSV", true, false},
                      ExportCase{"no_extension_json_type", "site", true, true},
                      ExportCase{"no_extension_csv_type", "site", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogSiteTest, ExportCancelledWritesNothingAndAFailedOneSaysWhy)
{
    AddSite();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty path is how the chooser reports a cancelled dialog.
    dlg->SetExportFileChooser([](QWidget*, QString*) { return QString(); });
    dlg->OnExportDeviceList();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // The parent folder does not exist, so opening the file fails even for a user whom permissions
    // would not stop.
    const QString unwritable = dir.filePath(QStringLiteral("no-such-folder/site.csv"));
    dlg->SetExportFileChooser([&](QWidget*, QString*) { return unwritable; });
    dlg->OnExportDeviceList();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().text.contains(unwritable)) << messages.front().text.toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));
}

// Reads what inotify saw in a folder: whether any file in it was opened.
class OpenWatch {
public:
    // Non-blocking, so that SawOpen returns at once when nothing has happened. The second
    // initializer reads m_fd and gives -1 if inotify could not start, which Ready reports.
    explicit OpenWatch(const std::string& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(m_fd >= 0 ? inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_ACCESS) : -1)
    {
    }
    ~OpenWatch()
    {
        // Closing the inotify descriptor also removes its watch.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ready() const { return m_watch >= 0; }
    bool SawOpen() const
    {
        // The kernel writes inotify_event records here, hence the alignment. 4096 bytes hold at
        // least one event even with the longest file name; a smaller buffer could make read fail
        // and look like silence.
        alignas(inotify_event) char buffer[4096];
        // Reading takes the events out of the queue, so a second call reports only what came
        // later. A failed read also gives false, so the test must check Ready first.
        return ::read(m_fd, buffer, sizeof buffer) > 0;
    }

private:
    // Has to stay declared before m_watch: members are initialized in declaration order, and
    // m_watch is made from this descriptor.
    int m_fd;
    int m_watch;
};

// What a person reads in a tooltip or label that Qt left to guess the format of.
QString AsShown(const QString& text)
{
    // Makes the choice Qt makes for automatic text. An unescaped "<b>x</b>" would be taken as rich
    // text and come back as "x", so a search for the literal text fails; escaped markup comes back
    // whole.
    QTextDocument document;
    if (Qt::mightBeRichText(text))
        document.setHtml(text);
    else
        document.setPlainText(text);
    return document.toPlainText();
}

// Every text a device sends is shown as it came: hovering each cell raises a real
// tooltip, each message quoting a device text is opened as the dialog opens it, and
// no file that an <img> names is opened.
TEST_F(DialogSiteTest, DeviceTextsShowLiterallyInTooltipsAndMessages)
{
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char folder[] = "/tmp/tvXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string probe = std::string(folder) + "/p";
    { std::ofstream(probe) << "GIF89a"; }
    // The watch starts after the probe file is written and closed, otherwise the test's own open
    // would be reported.
    OpenWatch watch(folder);
    ASSERT_TRUE(watch.Ready()) << "no inotify here";

    const std::string image = "<img src=" + probe + ">";
    // The path is kept short for this: "<img src=/tmp/tvXXXXXX/p>" takes 25 characters and must
    // fit the reply's address field whole, or no image would be named.
    ASSERT_LT(image.size(), kLenIpAddr);
    struct Hostile {
        const char* type;
        std::string text; // the address and the model
    };
    // The first row names the watched probe file. The last names a device whose data never ends,
    // so loading it would show as memory growth.
    const Hostile rows[] = {{"<b>NVR", image}, {"<i>DVS", "<b>x</b>"}, {"NVR<img", "<img src=/dev/zero>"}};
    uint8_t mac = 1;
    for (const Hostile& row : rows)
        // The reply came from 127.0.0.1, not from the address it reports: the row's tooltip quotes it.
        dlg->AddDeviceReply(MakeReply(row.type, row.text, mac++, 0, row.text), 0x7F000001);
    ASSERT_EQ(List().GetItemCount(), 3);
    // Taken once the rows are listed, so that the later comparison covers only showing the texts.
    const long memoryBefore = test::ResidentKiB();

    int tooltips = 0;
    for (int row = 0; row < List().GetItemCount(); ++row) {
        // Pairs list rows with the array by position, which holds because the list is in arrival
        // order: nothing here sorts it.
        const QString text = QString::fromStdString(rows[row].text);
        for (int column = 0; column < kDeviceColumnCount; ++column) {
            QToolTip::hideText();
            QRect cell = List().visualRect(List().model()->index(row, column));
            // Sent straight to the viewport, so the tooltip depends on neither the real pointer
            // nor Qt's hover delay.
            QHelpEvent hover(QEvent::ToolTip, cell.center(), List().viewport()->mapToGlobal(cell.center()));
            QApplication::sendEvent(List().viewport(), &hover);
            QApplication::processEvents();
            if (!QToolTip::isVisible())
                continue;
            ++tooltips;
            EXPECT_TRUE(AsShown(QToolTip::text()).contains(text))
                << "row " << row << ", column " << column << ": " << QToolTip::text().toStdString();
        }
    }
    QToolTip::hideText();
    EXPECT_EQ(tooltips, 3 * kDeviceColumnCount) << "every cell says where its reply came from";

    // The upgrade's outcome names each device by its address text.
    QTemporaryDir packageDir;
    ASSERT_TRUE(packageDir.isValid());
    const QString package = packageDir.filePath(QStringLiteral("pkg.bin"));
    { std::ofstream(package.toStdString()) << "TRV"; }
    dlg->SetPackageFileChooser([&](QWidget*) { return package; });
    dlg->OnBnClickedAddFile();
    SelectRows({0, 1, 2});
    dlg->OnBnClickedUpgrade();
    // Not running is also true of an upgrade that has yet to start, so the number of messages is
    // waited for as well. The harness answers each box with Ok.
    ASSERT_TRUE(WaitUntil([&] { return !dlg->IsUpgradeRunning() && messages.size() >= 2; }));
    int quoting = 0;
    for (const test::ShownMessage& message : messages) {
        // The harness recorded these messages without showing them, so each is built again here to
        // check a real box and its label.
        std::unique_ptr<QMessageBox> box =
            MakePlainMessageBox(dlg.get(), QStringLiteral("Quarnis"), message.text, message.icon, message.buttons);
        box->show();
        QApplication::processEvents();
        // The object name Qt itself gives the label that holds a message box's text.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << message.text.toStdString();
        EXPECT_EQ(label->text(), message.text);
        // Counts each pair of message and device text. No row's text contains another's, so three
        // devices quoted once each give exactly 3, and a repeated quote would give more.
        for (const Hostile& row : rows)
            quoting += message.text.contains(QString::fromStdString(row.text)) ? 1 : 0;
        box->close();
    }
    EXPECT_EQ(quoting, 3) << "the outcome quotes each device's address";

    // Has to come before remove_all, which opens the folder to list it and would be seen by the
    // watch.
    EXPECT_FALSE(watch.SawOpen()) << "a device's <img> was loaded";
    // Figures are in KiB, so the limit is 16 MiB.
    EXPECT_LT(test::ResidentKiB() - memoryBefore, 16 * 1024) << "memory grew: /dev/zero was read";
    std::filesystem::remove_all(folder);
}

// A write that fails part-way (here the process's file size limit, as a full disk
// would) leaves the earlier export as it was, and nothing beside it.
TEST_F(DialogSiteTest, FailedExportKeepsTheEarlierFileAndSaysWhy)
{
    AddSite();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("site.csv"));
    const QByteArray earlier = "an earlier export\n";
    {
        // The inner scope closes the file, so the earlier text is on disk before the export
        // starts.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    dlg->SetExportFileChooser([&](QWidget*, QString*) { return path; });
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    struct rlimit small = was;
    // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
    // again without privileges. The earlier file's 18 bytes fit under 64.
    small.rlim_cur = 64; // smaller than the three rows
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it makes
    // the write fail with EFBIG instead, the error whose text is looked for below.
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    dlg->OnExportDeviceList();
    ::setrlimit(RLIMIT_FSIZE, &was);
    // Limit and signal are put back before any check, because a fatal assertion would return with
    // them still in force and hamper every later write of this process.
    std::signal(SIGXFSZ, oldSignal);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages.front().text.contains(path)) << messages.front().text.toStdString();
    EXPECT_TRUE(messages.front().text.contains(QString::fromUtf8(std::strerror(EFBIG))))
        << messages.front().text.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier);
    // Hidden entries are included so that a leftover temporary file is noticed even if its name
    // starts with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("site.csv")});
}

TEST_F(DialogSiteTest, FilterHidesRowsWithoutTheTextInAnyColumn)
{
    AddSite();
    struct Case {
        const char* text;
        std::set<QString> shown;
    };
    // Declared ahead of the cases because two of them, the shared address prefix and the empty
    // filter, expect every row.
    const std::set<QString> all{"127.0.31.1", "127.0.31.2", "127.0.31.3"};
    const Case cases[] = {
        {"ipcam", {"127.0.31.1"}},                     // type, any case
        {"trv-GATE", {"127.0.31.3"}},                  // model
        {"00:00:02", {"127.0.31.2"}},                  // MAC
        {"8554", {"127.0.31.3"}},                      // RTSP port
        {"127.0.31.", all},                            // address
        {"hyperlink(\"", {"127.0.31.2"}},              // quotes are plain text
        {"nothing like it", {}},
        {"", all},                                     // cleared: every row again
    };
    for (const Case& c : cases) {
        Filter()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(ShownAddresses(), c.shown) << c.text;
        // The rows are checked straight after setText, but the count line is waited for, since it
        // may be brought up to date later.
        ASSERT_TRUE(WaitUntil([&] { return CountLine()->text() == dlg->DeviceCountText(); }));
        // An empty filter uses the plain wording. "ipcam" gives 1 / 3, "nothing like it" gives 0 /
        // 3, and the cleared filter names just the 3 devices.
        QString expected = *c.text ? QStringLiteral("显示 %1 / 3 个设备").arg(c.shown.size())
                                   : QStringLiteral("列出 3 个设备");
        EXPECT_EQ(CountLine()->text(), expected) << c.text;
    }
}

TEST_F(DialogSiteTest, FilterHoldsThroughSortsAndAppliesToRowsAddedLater)
{
    AddSite();
    // All three rows are selected first, so the count of 2 below shows that hiding the second row
    // took it out of the selection.
    List().selectAll();
    Filter()->setText(QStringLiteral("TRV-"));
    EXPECT_EQ(ShownAddresses(), (std::set<QString>{"127.0.31.1", "127.0.31.3"}));
    EXPECT_EQ(dlg->SelectedDeviceRows().size(), 2u) << "a hidden row leaves the selection";

    // Sorted both ways, the hidden row is still the one without the text.
    for (int click = 0; click < 2; ++click) {
        // The first click sorts by address and the second reverses it. Rows change position, so
        // the hidden one is recognised by its address and not by its number.
        List().OnColumnClick(kColIp);
        EXPECT_EQ(ShownAddresses(), (std::set<QString>{"127.0.31.1", "127.0.31.3"})) << click;
        for (int row = 0; row < List().GetItemCount(); ++row)
            EXPECT_EQ(List().isRowHidden(row), List().GetItemText(row, kColIp) == QStringLiteral("127.0.31.2"))
                << row;
    }
    // Of the two late rows only TRV-Yard matches the filter, which makes 3 shown of 5 listed.
    Add(MakeReply("IPCAMERA", "127.0.31.4", 4, 44, "TRV-Yard"));
    Add(MakeReply("NVR", "127.0.31.5", 5, 55, "Other"));
    EXPECT_EQ(ShownAddresses(), (std::set<QString>{"127.0.31.1", "127.0.31.3", "127.0.31.4"}));
    ASSERT_TRUE(WaitUntil([&] { return CountLine()->text() == QStringLiteral("显示 3 / 5 个设备"); }))
        << CountLine()->text().toStdString();
    Filter()->clear();
    EXPECT_EQ(ShownAddresses().size(), 5u);
    ASSERT_TRUE(WaitUntil([&] { return CountLine()->text() == QStringLiteral("列出 5 个设备"); }))
        << CountLine()->text().toStdString();
}

TEST_F(DialogSiteTest, CtrlFPutsTheCursorInTheFilter)
{
    // Old text is needed to show that the shortcut selects it: the keys typed later must leave
    // "nvr", not "oldnvr".
    Filter()->setText(QStringLiteral("old"));
    QWidget* search = GetDlgItem(dlg.get(), IDC_BT_SEARCH);
    search->setFocus();
    // Without this, a filter that already had the focus would pass the test with no shortcut at
    // all.
    ASSERT_EQ(QApplication::focusWidget(), search);
    QTest::keyClick(search, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Filter());
    EXPECT_EQ(Filter()->selectedText(), QStringLiteral("old")) << "typing replaces the old filter";
    QTest::keyClicks(Filter(), QStringLiteral("nvr"));
    EXPECT_EQ(Filter()->text(), QStringLiteral("nvr"));
}

TEST_F(DialogSiteTest, NewControlsTakeNoPlaceOfTheTemplatesControls)
{
    // The widgets are stored in this same order, so names[i] labels added[i] in the failure text
    // further down.
    const QStringList names{"deviceCount", "searchShortfall", "deviceFilterLabel", "deviceFilter", "autoRefresh"};
    std::vector<QWidget*> added;
    for (const QString& name : names) {
        auto* widget = dlg->findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        EXPECT_TRUE(dlg->rect().contains(widget->geometry())) << name.toStdString();
        // Each widget is compared with those before it, so every pair is checked once and none
        // against itself.
        for (QWidget* other : added)
            EXPECT_FALSE(widget->geometry().intersects(other->geometry())) << name.toStdString();
        added.push_back(widget);
    }
    // Every control of the template keeps its own place, and none that shows is covered.
    // (The line under the list has always crossed the hidden 获取, which never shows.)
    for (const ControlTemplate& control : kDialog102Controls) {
        // The expected place is computed from the template with the dialog's own base units, so
        // the check holds for whatever font is in use.
        QRect place = ToPixels(control, dlg->BaseUnits());
        EXPECT_EQ(GetDlgItem(dlg.get(), control.id)->geometry(), place) << control.id;
        // A hidden control must still keep its place, but a new control may overlap it.
        if (control.hidden)
            continue;
        for (std::size_t i = 0; i < added.size(); ++i)
            EXPECT_FALSE(added[i]->geometry().intersects(place)) << names[i].toStdString() << " on " << control.id;
    }
    EXPECT_EQ(Control<QCheckBox>(dlg.get(), IDC_CK_DHCP)->text(), QStringLiteral("DHCP"));
    EXPECT_EQ(dlg->findChild<QCheckBox*>(QStringLiteral("autoRefresh"))->text(), QStringLiteral("自动刷新"));
}

} // namespace
} // namespace trelvik

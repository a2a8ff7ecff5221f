// The real program on a virtual X display: a key press searches, simulated
// devices on loopback appear as rows, the window manager's close ends it.
#include "tests/host/x11_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/qt_command_line.h"
#include "tests/support/test_time.h"
#include "ui/qt/dialog_units.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QFontMetrics>
#include <QGuiApplication>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

using trelvik::test::WaitUntil;

// Helper programs start with posix_spawn: a QProcess child now and then hung
// before it ran the program. ChildProcess stops them when the test ends.
using Child = std::optional<trelvik::test::ChildProcess>;

// Standard error joins standard output, for the failure messages.
trelvik::test::ChildOptions Merged(std::vector<std::string> env = {})
{
    trelvik::test::ChildOptions options;
    options.env = std::move(env);
    options.mergeStderr = true;
    return options;
}

using trelvik::test::RunX11Tool;

// What the window manager's close button sends: WM_DELETE_WINDOW.
bool SendDeleteWindow(const QString& display, uint32_t window)
{
    trelvik::test::XClient x(display);
    return x.Connected() &&
           x.SendClientMessage(window, "WM_PROTOCOLS", 32, {x.AtomOf("WM_DELETE_WINDOW"), XCB_CURRENT_TIME, 0});
}

// The id of the visible window titled Quarnis, or empty while there is none.
QString MainWindowId(const QString& display)
{
    trelvik::test::ToolResult found = RunX11Tool("xdotool", {"search", "--onlyvisible", "--name", "^Quarnis$"}, display);
    return found.output.split(u'\n', Qt::SkipEmptyParts).value(0);
}

// The dumped rows of one test's fleet; other simulators on the machine may answer too.
QStringList DumpRows(const QString& path, const QString& subnet)
{
    QStringList rows;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QString& row : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            if (row.split(u'\t').value(3).startsWith(subnet))
                rows << row;
    return rows;
}

// Share of the screenshot that is not the black root window.
double CoveredShare(const QImage& image)
{
    qint64 covered = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixel(x, y) != qRgb(0, 0, 0))
                ++covered;
    return static_cast<double>(covered) / ((image.width() / 2.0) * (image.height() / 2.0));
}

// Each test runs its own Xvfb, its own simulated devices and the program.
class EndToEndTest : public ::testing::Test {
protected:
    // Xvfb picks a free display number itself and reports it once it accepts clients.
    // -noreset: the window polls (X clients that come and go) would otherwise reset
    // the server as the program connects, and it would be dropped.
    void StartDisplay()
    {
        xvfb.emplace(trelvik::test::CommandLine(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0",
                                                                          "1024x768x24", "-nolisten", "tcp", "-noreset"}),
                     Merged());
        ASSERT_TRUE(xvfb->WaitForLine(
            [&](const std::string& line) {
                bool ok = false;
                int number = QString::fromStdString(line).trimmed().toInt(&ok);
                if (ok)
                    display = QStringLiteral(":%1").arg(number);
                return ok;
            },
            trelvik::test::Patience()))
            << "Xvfb did not start: " << xvfb->Output();
    }

    void StartFleet(const QStringList& arguments)
    {
        fleet.emplace(trelvik::test::CommandLine(QStringLiteral(TRELVIK_DEVICE_PATH), arguments), Merged());
        ASSERT_TRUE(fleet->WaitForLine("ready", trelvik::test::Patience())) << fleet->Output();
    }

    // Starts the program and waits for its window.
    void StartProgram(std::vector<std::string> moreEnv = {})
    {
        std::vector<std::string> env = trelvik::test::ProgramEnvironment(display, home.path(), dump);
        env.insert(env.end(), moreEnv.begin(), moreEnv.end());
        app.emplace(trelvik::test::CommandLine(QStringLiteral(TRELVIK_GUI_PATH)), Merged(std::move(env)));
        ASSERT_TRUE(WaitUntil(
            [&] {
                window = MainWindowId(display);
                return !window.isEmpty();
            }))
            << "no window titled Quarnis on " << display.toStdString() << ", program "
            << (app->Running() ? "running" : "ended") << ": " << app->Output()
            << RunX11Tool("xwininfo", {"-root", "-tree"}, display).output.toStdString();
    }

    // Enter searches; once the fleet is listed, Ctrl+F and a filter that keeps the
    // NVRs, so that the shot shows the site view and its count line too. The
    // window is kept as artifacts/<name> once two shots in a row agree (all painted).
    void SearchFilterAndShoot(const QString& subnet, int devices, const char* name, QImage& image)
    {
        RunX11Tool("xdotool", {"windowfocus", window}, display);
        ASSERT_TRUE(
            WaitUntil([&] { return RunX11Tool("xdotool", {"getwindowfocus"}, display).output.trimmed() == window; }));
        ASSERT_EQ(RunX11Tool("xdotool", {"key", "Return"}, display).exitCode, 0);
        ASSERT_TRUE(WaitUntil([&] { return DumpRows(dump, subnet).size() >= devices; }))
            << DumpRows(dump, subnet).join(u'\n').toStdString();
        ASSERT_EQ(RunX11Tool("xdotool", {"key", "ctrl+f"}, display).exitCode, 0);
        ASSERT_EQ(RunX11Tool("xdotool", {"type", "NVR"}, display).exitCode, 0);

        QDir artifacts(QStringLiteral(TRELVIK_ARTIFACT_DIR));
        artifacts.mkpath(QStringLiteral("."));
        QString shot = artifacts.filePath(QString::fromLatin1(name));
        image = QImage();
        ASSERT_TRUE(WaitUntil(
            [&] {
                QImage previous = image;
                if (RunX11Tool("import", {"-window", window, shot}, display).exitCode != 0)
                    return false;
                image = QImage(shot).convertToFormat(QImage::Format_RGB32);
                return !image.isNull() && image == previous;
            }));
    }

    Child xvfb;
    Child fleet;
    QTemporaryDir home;
    QString dump = home.filePath(QStringLiteral("rows.txt"));
    Child app;
    QString display;
    QString window;
};

constexpr int kDevices = 6;
const QString kSubnet = QStringLiteral("127.0.6.");

TEST_F(EndToEndTest, EnterSearchesAndTheRowsAppear)
{
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";

    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(StartFleet({"--count", QString::number(kDevices), "--base-ip", kSubnet + "1", "--type",
                                        "IPCAMERA", "--type", "DVS"}));
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    QDir artifacts(QStringLiteral(TRELVIK_ARTIFACT_DIR));
    artifacts.mkpath(QStringLiteral("."));
    QString before = artifacts.filePath(QStringLiteral("e2e-before-search.png"));
    QString after = artifacts.filePath(QStringLiteral("e2e-after-search.png"));

    RunX11Tool("xdotool", {"windowfocus", window}, display);
    ASSERT_TRUE(WaitUntil([&] { return RunX11Tool("xdotool", {"getwindowfocus"}, display).output.trimmed() == window; }));
    ASSERT_EQ(RunX11Tool("import", {"-window", "root", before}, display).exitCode, 0);
    ASSERT_EQ(RunX11Tool("xdotool", {"key", "Return"}, display).exitCode, 0);

    ASSERT_TRUE(WaitUntil([&] { return DumpRows(dump, kSubnet).size() == kDevices; }))
        << DumpRows(dump, kSubnet).join(u'\n').toStdString();
    // The rows are on the screen once a screenshot differs from the one before the search.
    QImage beforeImage(before);
    QImage afterImage;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (RunX11Tool("import", {"-window", "root", after}, display).exitCode != 0)
                return false;
            afterImage = QImage(after);
            return !afterImage.isNull() && afterImage != beforeImage;
        }));
    EXPECT_GT(CoveredShare(afterImage), 0.3) << "the dialog covers a good part of the screen";

    ASSERT_TRUE(SendDeleteWindow(display, window.toUInt()));
    std::optional<int> status = app->WaitForEnd(trelvik::test::Patience());
    ASSERT_TRUE(status.has_value()) << "the program did not end on the window close";
    EXPECT_EQ(*status, 0) << "128 + N after signal N; it printed: " << app->Output();

    std::set<QString> addresses;
    for (const QString& row : DumpRows(dump, kSubnet))
        addresses.insert(row.split(u'\t').value(3));
    EXPECT_EQ(addresses, (std::set<QString>{"127.0.6.1", "127.0.6.2", "127.0.6.3", "127.0.6.4", "127.0.6.5",
                                            "127.0.6.6"}));
}

// ---- the skinned window -----------------------------------------------------

constexpr int kSkinDevices = 12;
const QString kSkinSubnet = QStringLiteral("127.0.17.");

// "Position: 92,38 (screen: 0)" from xdotool getwindowgeometry.
QPoint WindowPosition(const QString& window, const QString& display)
{
    QString output = RunX11Tool("xdotool", {"getwindowgeometry", window}, display).output;
    qsizetype at = output.indexOf(QStringLiteral("Position: "));
    if (at < 0)
        return {-1, -1};
    QStringList xy = output.mid(at + 10).section(u' ', 0, 0).split(u',');
    return {xy.value(0).toInt(), xy.value(1).toInt()};
}

// A left-button drag inside the window from client (x, y) by (dx, dy).
void Drag(const QString& window, const QString& display, int x, int y, int dx, int dy)
{
    RunX11Tool("xdotool", {"mousemove", "--window", window, QString::number(x), QString::number(y)}, display);
    RunX11Tool("xdotool", {"mousedown", "1"}, display);
    RunX11Tool("xdotool", {"mousemove_relative", "--", QString::number(dx), QString::number(dy)}, display);
    RunX11Tool("xdotool", {"mouseup", "1"}, display);
}

bool Near(QRgb pixel, int r, int g, int b)
{
    return std::abs(qRed(pixel) - r) <= 2 && std::abs(qGreen(pixel) - g) <= 2 && std::abs(qBlue(pixel) - b) <= 2;
}

// The whole window after a search of twelve devices, kept as
// artifacts/e2e-skin-after-search.png; then the caption drag.
TEST_F(EndToEndTest, SkinnedWindowShowsTheSearchAndMovesByItsBand)
{
    for (const char* tool : {"Xvfb", "xdotool", "import", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";

    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(StartFleet({"--count", QString::number(kSkinDevices), "--base-ip", kSkinSubnet + "1",
                                        "--type", "IPCAMERA", "--type", "NVR", "--type", "DVS", "--type",
                                        "DECODER"}));
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    // What a window manager reads: no decorations, a normal window (so a
    // taskbar entry), and an icon.
    QString properties = RunX11Tool("xprop", {"-id", window}, display).output;
    auto property = [&](const QString& name) {
        for (const QString& line : properties.split(u'\n'))
            if (line.startsWith(name + u'('))
                return line.section(QStringLiteral(" = "), 1);
        return QString();
    };
    // Motif hints: flags, functions, decorations, ...; flag 2 says the decorations count.
    QStringList motif = property(QStringLiteral("_MOTIF_WM_HINTS")).split(QStringLiteral(", "));
    EXPECT_TRUE(motif.value(0).toUInt(nullptr, 16) & 2u) << properties.toStdString();
    EXPECT_EQ(motif.value(2), QStringLiteral("0x0")) << "no decorations";
    EXPECT_TRUE(property(QStringLiteral("_NET_WM_WINDOW_TYPE")).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL")));
    EXPECT_FALSE(properties.contains(QStringLiteral("SKIP_TASKBAR")));
    EXPECT_TRUE(property(QStringLiteral("_NET_WM_ICON")).contains(QStringLiteral("Icon (32 x 32)")));

    QImage image;
    ASSERT_NO_FATAL_FAILURE(SearchFilterAndShoot(kSkinSubnet, kSkinDevices, "e2e-skin-after-search.png", image));

    const int w = image.width(), h = image.height();
    ASSERT_GT(w, 600);
    ASSERT_GT(h, 500);
    EXPECT_TRUE(Near(image.pixel(w / 2, 0), 116, 129, 167)) << "the band's top colour, no frame above it";
    EXPECT_TRUE(Near(image.pixel(w - 3, h / 2), 192, 192, 192)) << "the grey body";
    EXPECT_TRUE(Near(image.pixel(w - 1, h - 1), 32, 43, 76)) << "the lower band";
    int white = 0, red = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < w; ++x) {
            QRgb p = image.pixel(x, y);
            if (x < w / 4 && std::min({qRed(p), qGreen(p), qBlue(p)}) >= 220)
                ++white;
            if (x > w - 40 && qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90)
                ++red;
        }
    EXPECT_GT(white, 10) << "the white title at the top left";
    EXPECT_GT(red, 10) << "the red cross at the top right";

    // A press below the band does nothing; one in it moves the window. Events
    // are handled in order, so once the second drag shows, the first is done.
    QPoint start = WindowPosition(window, display);
    ASSERT_NE(start, QPoint(-1, -1));
    Drag(window, display, w / 2, 26, 100, 100);
    Drag(window, display, w / 2, 25, 40, 30);
    EXPECT_TRUE(WaitUntil([&] { return WindowPosition(window, display) != start; }));
    QPoint end = WindowPosition(window, display);
    EXPECT_EQ(end, start + QPoint(40, 30)) << "from " << start.x() << "," << start.y() << " to " << end.x() << ","
                                           << end.y();

    ASSERT_TRUE(SendDeleteWindow(display, window.toUInt()));
    std::optional<int> status = app->WaitForEnd(trelvik::test::Patience());
    ASSERT_TRUE(status.has_value()) << "the program did not end on the window close";
    EXPECT_EQ(*status, 0) << "128 + N after signal N; it printed: " << app->Output();
    std::set<QString> addresses;
    for (const QString& row : DumpRows(dump, kSkinSubnet))
        addresses.insert(row.split(u'\t').value(3));
    EXPECT_EQ(addresses.size(), static_cast<std::size_t>(kSkinDevices));
}

// The same window in English, kept as artifacts/e2e-skin-after-search-en.png
// beside the Chinese one: the same size, the same rows.
TEST_F(EndToEndTest, EnglishWindowShowsTheSearch)
{
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";

    const QString subnet = QStringLiteral("127.0.18.");
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(StartFleet({"--count", QString::number(kSkinDevices), "--base-ip", subnet + "1", "--type",
                                        "IPCAMERA", "--type", "NVR", "--type", "DVS", "--type", "DECODER"}));
    ASSERT_NO_FATAL_FAILURE(StartProgram({"TRELVIK_LANGUAGE=en"}));
    QImage image;
    ASSERT_NO_FATAL_FAILURE(SearchFilterAndShoot(subnet, kSkinDevices, "e2e-skin-after-search-en.png", image));
    QImage chinese(QDir(QStringLiteral(TRELVIK_ARTIFACT_DIR)).filePath(QStringLiteral("e2e-skin-after-search.png")));
    if (!chinese.isNull()) {
        EXPECT_EQ(image.size(), chinese.size()) << "a language changes no control's place or size";
    }

    ASSERT_TRUE(SendDeleteWindow(display, window.toUInt()));
    std::optional<int> status = app->WaitForEnd(trelvik::test::Patience());
    ASSERT_TRUE(status.has_value()) << "the program did not end on the window close";
    EXPECT_EQ(*status, 0) << app->Output();
    EXPECT_EQ(DumpRows(dump, subnet).size(), static_cast<std::size_t>(kSkinDevices));
}

// ---- typing a new address -------------------------------------------------

const QString kRetypeSubnet = QStringLiteral("127.0.9.");

// "Geometry: 703x566" from xdotool getwindowgeometry.
QSize WindowSize(const QString& window, const QString& display)
{
    QString output = RunX11Tool("xdotool", {"getwindowgeometry", window}, display).output;
    qsizetype at = output.indexOf(QStringLiteral("Geometry: "));
    if (at < 0)
        return {};
    QStringList wh = output.mid(at + 10).section(u'\n', 0, 0).trimmed().split(u'x');
    return {wh.value(0).toInt(), wh.value(1).toInt()};
}

// Window pixels of a point given in dialog units, from the window's size: the
// dialog is 469 by 377 units, four units to the font's average width across and
// eight to its height down.
class DialogUnits {
public:
    explicit DialogUnits(QSize window)
        : m_cx(std::lround(window.width() * 4.0 / 469)), m_cy(std::lround(window.height() * 8.0 / 377))
    {
    }
    int X(int dlu) const { return static_cast<int>(std::lround(dlu * m_cx / 4.0)); }
    int Y(int dlu) const { return static_cast<int>(std::lround(dlu * m_cy / 8.0)); }
    int FontHeight() const { return static_cast<int>(m_cy); }

private:
    long m_cx;
    long m_cy;
};

void ClickAt(const QString& window, const QString& display, int x, int y)
{
    RunX11Tool("xdotool", {"mousemove", "--window", window, QString::number(x), QString::number(y)}, display);
    RunX11Tool("xdotool", {"click", "1"}, display);
}

// The installer's most common step: pick the device, click into 新IP where it
// shows 0, type the new address key by key, press 修改IP. The device must get the
// address typed, whatever the click did with the cursor.
TEST_F(EndToEndTest, AddressTypedOverTheZeroOfNewIpReachesTheDevice)
{
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";

    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(
        StartFleet({"--count", "1", "--base-ip", kRetypeSubnet + "1", "--type", "IPCAMERA", "--verbose"}));
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    RunX11Tool("xdotool", {"windowfocus", window}, display);
    ASSERT_TRUE(WaitUntil([&] { return RunX11Tool("xdotool", {"getwindowfocus"}, display).output.trimmed() == window; }));
    ASSERT_EQ(RunX11Tool("xdotool", {"key", "Return"}, display).exitCode, 0);
    ASSERT_TRUE(WaitUntil([&] { return DumpRows(dump, kRetypeSubnet).size() == 1; }))
        << DumpRows(dump, kRetypeSubnet).join(u'\n').toStdString();
    QString crc = DumpRows(dump, kRetypeSubnet).value(0).split(u'\t').value(8);
    // Other simulators on the machine may answer too: find this test's row. Rows
    // that arrive later go below it, so its place stays.
    QFile rows(dump);
    ASSERT_TRUE(rows.open(QIODevice::ReadOnly));
    QStringList all = QString::fromUtf8(rows.readAll()).split(u'\n', Qt::SkipEmptyParts);
    qsizetype row = std::find_if(all.begin(), all.end(),
                                 [](const QString& r) { return r.split(u'\t').value(3).startsWith(kRetypeSubnet); }) -
                    all.begin();
    if (row >= 8)
        GTEST_SKIP() << "other devices on loopback pushed this test's row out of sight (row " << row << ")";

    QSize size = WindowSize(window, display);
    ASSERT_TRUE(size.isValid());
    DialogUnits dlu(size);
    // The device list at (5, 19) units: its rows start below the heading, one font
    // height and a margin tall, and are each a font height and 4 pixels.
    // The font's own height, not the base units': a substitute font is shrunk to
    // the template's widths, so its lines may be lower than 13 pixels.
    QFont font = trelvik::DialogFont();
    trelvik::FitDialogFont(font);
    const int fontHeight = QFontMetrics(font).height();
    int rowHeight = fontHeight + 4;
    ClickAt(window, display, dlu.X(5 + 457 / 2),
            dlu.Y(19) + fontHeight + 9 + static_cast<int>(row) * rowHeight + rowHeight / 2);
    // 新IP at (67, 245), 87 by 15 units: its first box, at its left edge, before the 0.
    ClickAt(window, display, dlu.X(67) + 4, dlu.Y(245) + dlu.Y(15) / 2);
    QStringList keys{"key", "--delay", "30"};
    for (QChar c : QStringLiteral("127.0.9.22"))
        keys << (c == u'.' ? QStringLiteral("period") : QString(c));
    ASSERT_EQ(RunX11Tool("xdotool", keys, display).exitCode, 0);
    // 修改IP at (79, 338), 50 by 14 units.
    ClickAt(window, display, dlu.X(79 + 25), dlu.Y(338 + 7));

    std::string expected = "set-network applied: " + (kRetypeSubnet + "1").toStdString() + " crc " +
                           crc.toStdString() + " -> 127.0.9.22 mask 255.255.255.0 gw 127.0.9.1 dns 127.0.9.1";
    EXPECT_TRUE(fleet->WaitForLine(
        [&](const std::string& line) { return line.starts_with(expected); }, trelvik::test::Patience()))
        << "expected " << expected << "\nthe device received:\n" << fleet->Output();
    for (const std::string& line : fleet->Lines())
        EXPECT_EQ(line.find("-> 120."), std::string::npos) << "the address typed lost its digits: " << line;

    ASSERT_TRUE(SendDeleteWindow(display, window.toUInt()));
    std::optional<int> status = app->WaitForEnd(trelvik::test::Patience());
    ASSERT_TRUE(status.has_value()) << "the program did not end on the window close";
    EXPECT_EQ(*status, 0) << "128 + N after signal N; it printed: " << app->Output();
}

} // namespace

int main(int argc, char** argv)
{
    // Fonts need a GUI application; this process shows nothing itself.
    std::vector<char*> args(argv, argv + argc);
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    args.insert(args.begin() + 1, {platform, offscreen});
    int qtArgc = static_cast<int>(args.size());
    QGuiApplication app(qtArgc, args.data());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

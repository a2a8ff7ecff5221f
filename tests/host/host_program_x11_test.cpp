// The real program on a virtual X display, found and driven by another X client
// the way a host client would: devices from a search on loopback, rows chosen
// with the keyboard, the hand-off and the close as window messages.
#include "frontend/dialog_template.h"
#include "ui/qt/host_link.h"
#include "tests/support/child_process.h"
#include "tests/support/qt_command_line.h"
#include "tests/support/test_time.h"
#include "x11_test_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace trelvik {
namespace {

using test::MessageLine;
using test::TestHost;
using test::WaitUntil;
using test::XClient;
using namespace std::chrono_literals;

constexpr char kFleetPrefix[] = "127.0.7.";
constexpr int kDevices = 6;

// Helper programs start with posix_spawn: a QProcess child now and then hung
// before it ran the program. ChildProcess stops them when the test ends.
using Child = std::optional<test::ChildProcess>;

test::ToolResult Tool(const QStringList& command)
{
    return test::RunX11Tool(command.front(), command.mid(1), test::VirtualDisplayName());
}

int RunTool(const QStringList& command)
{
    return Tool(command).exitCode;
}

QString ToolOutput(const QStringList& command)
{
    return Tool(command).output;
}

// The rows the program dumped (TRELVIK_TEST_DUMP): nine texts and dwDeviceInfo.
std::vector<QStringList> DumpRows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        rows.push_back(line.split(u'\t'));
    return rows;
}

int FleetRows(const std::vector<QStringList>& rows)
{
    auto ours = [](const QStringList& row) { return row.value(3).startsWith(kFleetPrefix); };
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), ours));
}

// UDP sockets the process holds: its socket descriptors that /proc/net/udp lists.
int UdpSockets(qint64 pid)
{
    std::set<QString> udpInodes;
    QFile udp(QStringLiteral("/proc/net/udp"));
    if (udp.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromLatin1(udp.readAll()).split(u'\n').mid(1))
            if (QStringList fields = line.simplified().split(u' '); fields.size() > 9)
                udpInodes.insert(fields[9]);
    int count = 0;
    QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        QString target = QFile::symLinkTarget(fds.filePath(name));
        QString inode = target.section(u'[', 1).section(u']', 0, 0);
        if (target.contains(QStringLiteral("socket:")) && udpInodes.count(inode))
            ++count;
    }
    return count;
}

class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::HaveVirtualDisplay())
            GTEST_SKIP() << test::VirtualDisplayProblem().toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(m_home.isValid() && m_workFolder.isValid());
        x = std::make_unique<XClient>(test::VirtualDisplayName());
        ASSERT_TRUE(x->Connected());
    }

    void Start(const QString& program, const QStringList& arguments)
    {
        test::ChildOptions options;
        options.env = test::ProgramEnvironment(test::VirtualDisplayName(), m_home.path(), DumpPath());
        options.workDir = m_workFolder.path().toStdString();
        options.mergeStderr = true;
        app.emplace(test::CommandLine(program, arguments), options);
        ASSERT_TRUE(WaitUntil([&] { return (window = x->FindTopLevel("Quarnis", app->Pid())) != 0; }))
            << "no window titled Quarnis; program " << (app->Running() ? "running" : "ended") << ": "
            << app->Output();
        QString id = QString::number(window);
        ASSERT_EQ(RunTool({"xdotool", "windowfocus", id}), 0);
        ASSERT_TRUE(WaitUntil([&] { return ToolOutput({"xdotool", "getwindowfocus"}).trimmed() == id; }));
    }

    // Enter in the dialog: a search from the loopback socket.
    void Search() { ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0); }

    QString DumpPath() const { return m_home.filePath(QStringLiteral("rows.txt")); }

    QTemporaryDir m_home;
    QTemporaryDir m_workFolder; // the program's current folder
    std::unique_ptr<XClient> x;
    Child app;
    uint32_t window = 0;
};

TEST_F(HostProgramTest, HandOffReadsTheCurrentFolderAndOutlivesTheCloseInNormalMode)
{
    test::ChildOptions fleetOptions;
    fleetOptions.mergeStderr = true;
    test::ChildProcess fleet(
        test::CommandLine(QStringLiteral(TRELVIK_DEVICE_PATH),
             {"--count", QString::number(kDevices), "--base-ip", QString::fromLatin1(kFleetPrefix) + u'1', "--no-http",
              "--type", "IPCAMERA", "--type", "DVS", "--type", "NVR", "--dvs-type", "2"}),
        fleetOptions);
    ASSERT_TRUE(fleet.WaitForLine("ready", trelvik::test::Patience())) << fleet.Output();

    TestHost dravok(QStringLiteral(" Dravok"));
    TestHost beside(QStringLiteral("Beside Host"));
    ASSERT_TRUE(dravok.Ready() && beside.Ready());

    // A copy of the program with a config.ini beside it, run from an empty folder.
    QTemporaryDir programFolder;
    QString program = programFolder.filePath(QStringLiteral("trelvik"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TRELVIK_GUI_PATH), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile config(programFolder.filePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[STRING]\nclient=Beside Host\n");
    config.close();
    Start(program, {});

    Search();
    ASSERT_TRUE(WaitUntil([&] { return FleetRows(DumpRows(DumpPath())) == kDevices; }))
        << "rows: " << DumpRows(DumpPath()).size();
    // Rows are appended, so the first six stay where they are.
    std::vector<QStringList> rows = DumpRows(DumpPath());

    // A click in the list, then rows 0, 2 and 5 by keyboard: PageUp selects the
    // top row alone, Ctrl+Down moves without selecting, Ctrl+Space adds a row.
    const ControlTemplate& list = *std::find_if(kDialog102Controls.begin(), kDialog102Controls.end(),
                                                [](const ControlTemplate& c) { return c.id == IDC_LIST_DEVICE; });
    int width = 0, height = 0;
    QString shell = ToolOutput({"xdotool", "getwindowgeometry", "--shell", QString::number(window)});
    for (const QString& line : shell.split(u'\n')) {
        if (line.startsWith(QStringLiteral("WIDTH=")))
            width = line.mid(6).toInt();
        if (line.startsWith(QStringLiteral("HEIGHT=")))
            height = line.mid(7).toInt();
    }
    ASSERT_GT(width, 0);
    int clickX = width * (list.x + list.cx / 2) / kDialogWidthDlu;
    int clickY = height * (list.y + list.cy / 2) / kDialogHeightDlu;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", "--window", QString::number(window), QString::number(clickX),
                       QString::number(clickY), "click", "1"}),
              0);
    ASSERT_EQ(RunTool({"xdotool", "key", "Prior", "Prior", "Prior", "ctrl+Down", "ctrl+Down", "ctrl+space",
                       "ctrl+Down", "ctrl+Down", "ctrl+Down", "ctrl+space"}),
              0);

    // The host's close in normal mode, then the Add command: the hand-off shows
    // that the program got past the close and still runs.
    ASSERT_TRUE(x->SendWindowMessage(window, WM_HOST_CLOSE, 0, 0));
    ASSERT_TRUE(x->SendWindowMessage(window, WM_COMMAND, 1002, 0));
    ASSERT_TRUE(WaitUntil([&] { return dravok.Received().size() >= 3; })) << dravok.Output().toStdString();
    QStringList expected;
    for (int row : {0, 2, 5}) {
        QStringList octets = rows[static_cast<std::size_t>(row)][3].split(u'.');
        ASSERT_EQ(octets.size(), 4);
        uint32_t address = 0;
        for (const QString& octet : octets)
            address = address << 8 | octet.toUInt();
        expected << MessageLine(1224, address, rows[static_cast<std::size_t>(row)][9].toUInt(nullptr, 0));
    }
    EXPECT_EQ(dravok.ReceivedBeforeMarker(*x), expected);
    EXPECT_EQ(beside.ReceivedBeforeMarker(*x), QStringList{}) << "config.ini beside the program is not read";
    EXPECT_TRUE(app->Running());

    // The window manager's close still ends it, cleanly.
    ASSERT_TRUE(x->SendClientMessage(window, "WM_PROTOCOLS", 32, {x->AtomOf("WM_DELETE_WINDOW"), 0, 0}));
    std::optional<int> status = app->WaitForEnd(trelvik::test::Patience());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << "128 + N after signal N";
}

TEST_F(HostProgramTest, HostCloseEndsASoftModeProgramCleanly)
{
    Start(QStringLiteral(TRELVIK_GUI_PATH), {QStringLiteral("-Soft")});
    Search();
    // The search sockets are open (the family's and WS-Discovery's), so the receive
    // threads have them to watch.
    ASSERT_TRUE(WaitUntil([&] { return UdpSockets(app->Pid()) >= 2; }));

    ASSERT_TRUE(x->SendWindowMessage(window, WM_HOST_CLOSE, 0, 0));
    std::optional<int> status = app->WaitForEnd(trelvik::test::Patience());
    ASSERT_TRUE(status.has_value()) << "the program did not end on the host's close";
    EXPECT_EQ(*status, 0) << app->Output();
}

} // namespace
} // namespace trelvik

/*
 * Runs a private X server as a child process and gives tests two ways to work against it: a raw
 * xcb connection that sends client messages and finds windows, and a wrapper round a host process
 * whose standard output is collected line by line. StartVirtualDisplay fills the process-wide pid,
 * display name and problem text; TestHost reads that name, so the server has to be up before one
 * is built. A test sends through XClient, the host prints what it receives, and TestHost sorts
 * those lines with the help of a marker message sent last.
 */
#include "x11_test_support.h"

#include "tests/support/child_process.h"
#include "tests/support/qt_command_line.h"
#include "tests/support/xcb_atom.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace trelvik::test {

namespace {

// Above zero only while there is a child to stop. The check against it also keeps kill() from
// getting -1, which would signal every process the user may reach.
pid_t g_xvfb = -1;
QString g_display;
// Holds a reason from the start, so a test that skips without any start attempt still has text to
// show. A successful start leaves it as it is; it means something only while g_display is empty.
QString g_problem = QStringLiteral("the virtual display was not started");

// Marker numbers: far from any message the program sends.
constexpr uint32_t kMarkerBase = 0x7E570000;

std::string PropertyText(xcb_connection_t* connection, uint32_t window, xcb_atom_t property)
{
    // The length counts 32-bit units, so 1024 allows up to 4096 bytes. A property that is not set
    // comes back with format 0 and so yields an empty string, as does a failed request.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string text;
    if (reply && reply->format == 8)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
}

} // namespace

bool StartVirtualDisplay()
{
    // Looked up before the fork to get a message of its own: a failed exec in the child would only
    // show as a display that was not reported.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        g_problem = QStringLiteral("Xvfb is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        g_problem = QStringLiteral("no pipe for Xvfb");
        return false;
    }
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Xvfb goes when the test process goes, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died between fork() and prctl(), and then no death signal would ever
        // come. A changed parent pid shows it.
        if (::getppid() != parent)
            ::_exit(1);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        // -noreset: when its last client leaves, Xvfb otherwise resets and drops a
        // client that is connecting at that moment (one in ~100 here).
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        g_problem = QStringLiteral("cannot start Xvfb");
        return false;
    }
    // Set before the wait below, so that the failure path can stop and reap the child through
    // StopVirtualDisplay().
    g_xvfb = pid;
    // Xvfb writes the display number once it accepts clients.
    std::string number;
    QDeadlineTimer deadline(Patience());
    // The number can arrive in pieces and is complete only at its newline: "9" followed by "9\n"
    // is display 99, not 9.
    while (!deadline.hasExpired() && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[32];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // Zero is end of file: the child has gone. It can be seen only because the parent closed
        // its own copy of the write end.
        if (n <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        g_problem = QStringLiteral("Xvfb did not report a display");
        StopVirtualDisplay();
        return false;
    }
    g_display = QStringLiteral(":%1").arg(QString::fromStdString(number).trimmed());
    return true;
}

void StopVirtualDisplay()
{
    if (g_xvfb <= 0)
        return;
    ::kill(g_xvfb, SIGTERM);
    ::waitpid(g_xvfb, nullptr, 0);
    g_xvfb = -1;
    g_display.clear();
}

bool HaveVirtualDisplay()
{
    return !g_display.isEmpty();
}

const QString& VirtualDisplayName()
{
    return g_display;
}

const QString& VirtualDisplayProblem()
{
    return g_problem;
}

XClient::XClient(const QString& display)
{
    // xcb_connect() never returns null. A failed connection is an object in an error state, which
    // still has to be disconnected; Connected() tells the two apart.
    m_connection = xcb_connect(display.toUtf8().constData(), nullptr);
}

XClient::~XClient()
{
    xcb_disconnect(m_connection);
}

bool XClient::Connected() const
{
    return !xcb_connection_has_error(m_connection);
}

// The format decides how the words fill the event: 32 takes them whole, 16 keeps the low half of
// each (0x12345 goes out as 0x2345), and anything else copies the 12 raw bytes. Unwritten data
// stays zero.
bool XClient::SendClientMessage(uint32_t window, const char* type, uint8_t format, std::array<uint32_t, 3> words)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = format;
    event.window = window;
    event.type = InternAtom(m_connection, type);
    if (format == 32) {
        for (std::size_t i = 0; i < words.size(); ++i)
            event.data.data32[i] = words[i];
    } else if (format == 16) {
        for (std::size_t i = 0; i < words.size(); ++i)
            event.data.data16[i] = static_cast<uint16_t>(words[i]);
    } else {
        std::memcpy(event.data.data8, words.data(), sizeof words);
    }
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected. The check waits for the server's verdict, so a window that no longer
    // exists gives false.
    xcb_void_cookie_t cookie = xcb_send_event_checked(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                      reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
    bool sent = error == nullptr;
    std::free(error);
    return sent;
}

bool XClient::SendWindowMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam)
{
    return SendClientMessage(window, "_TRELVIK_WINDOW_MESSAGE", 32, {message, wParam, lParam});
}

std::vector<std::string> ProgramEnvironment(const QString& display, const QString& configHome, const QString& dump)
{
    return {"QT_QPA_PLATFORM=xcb",
            "WAYLAND_DISPLAY=",
            "DISPLAY=" + display.toStdString(),
            "XDG_CONFIG_HOME=" + configHome.toStdString(),
            "TRELVIK_INTERFACES=127.0.0.1",
            "TRELVIK_TEST_DUMP=" + dump.toStdString()};
}

ToolResult RunX11Tool(const QString& program, const QStringList& arguments, const QString& display)
{
    ChildOptions options;
    options.env = {"DISPLAY=" + display.toStdString()};
    CommandResult result = RunCommand(CommandLine(program, arguments), options, Patience());
    return {result.exitCode, QString::fromStdString(result.out)};
}

uint32_t XClient::AtomOf(const char* name)
{
    return InternAtom(m_connection, name);
}

// Looks once and does not wait, so a caller expecting a new window has to poll. Only _NET_WM_NAME
// is compared; a window that sets just WM_NAME is not found.
uint32_t XClient::FindTopLevel(const std::string& title, int64_t pid)
{
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
    if (!tree)
        return 0;
    std::vector<xcb_window_t> children(xcb_query_tree_children(tree),
                                       xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
    std::free(tree);
    xcb_atom_t netWmName = InternAtom(m_connection, "_NET_WM_NAME");
    xcb_atom_t netWmPid = InternAtom(m_connection, "_NET_WM_PID");
    for (xcb_window_t window : children) {
        if (PropertyText(m_connection, window, netWmName) != title)
            continue;
        xcb_get_property_reply_t* owner = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // The length test comes first: a window without the property has an empty value that must
        // not be dereferenced.
        bool ours = owner && xcb_get_property_value_length(owner) == 4 &&
                    *static_cast<const uint32_t*>(xcb_get_property_value(owner)) == static_cast<uint32_t>(pid);
        std::free(owner);
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        // Only a window on the screen can take the keyboard focus.
        bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (ours && viewable)
            return window;
    }
    return 0;
}

TestHost::TestHost(const QString& title, bool wmNameOnly)
{
    QStringList arguments{QStringLiteral("--title"), title};
    if (wmNameOnly)
        arguments << QStringLiteral("--wm-name-only");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), VirtualDisplayName());
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(TRELVIK_TEST_HOST_PATH), arguments);
    QDeadlineTimer deadline(Patience());
    // Ends at the first line of any kind, or early when the host exits.
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning && m_lines.isEmpty()) {
        m_process.waitForReadyRead(50);
        Read();
    }
    // The prefix is 8 characters long, so "ready 0x1a00003" gives window 0x1a00003. Any other
    // first line stays in m_lines, where Output() shows it, and Ready() remains false.
    if (!m_lines.isEmpty() && m_lines.front().startsWith(QStringLiteral("ready 0x")))
        m_window = m_lines.takeFirst().mid(8).toUInt(nullptr, 16);
}

TestHost::~TestHost()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    // Lets QProcess see the exit after a kill; destroying it while the process runs would print a
    // warning.
    m_process.waitForFinished(5000);
}

void TestHost::Read()
{
    // A read may end in the middle of a line. From "message 1 0 0\nmess" one line is stored and
    // "mess" waits here for the rest.
    m_partial += QString::fromUtf8(m_process.readAllStandardOutput());
    qsizetype end;
    while ((end = m_partial.indexOf(u'\n')) >= 0) {
        m_lines << m_partial.left(end);
        m_partial.remove(0, end + 1);
    }
}

bool TestHost::IsMarker(const QString& line) const
{
    for (uint32_t i = 1; i <= m_markers; ++i)
        if (line == MessageLine(kMarkerBase + i, 0, 0))
            return true;
    return false;
}

// Takes only what has arrived and does not wait, so a missing line proves nothing;
// ReceivedBeforeMarker() is for that.
QStringList TestHost::Received()
{
    m_process.waitForReadyRead(0);
    Read();
    QStringList lines;
    for (const QString& line : m_lines)
        if (!IsMarker(line))
            lines << line;
    return lines;
}

QStringList TestHost::ReceivedBeforeMarker(XClient& x)
{
    // A new number for each call, so a marker left in m_lines by an earlier call cannot end this
    // wait.
    uint32_t marker = kMarkerBase + ++m_markers;
    QString markerLine = MessageLine(marker, 0, 0);
    if (!x.SendWindowMessage(m_window, marker, 0, 0))
        return {QStringLiteral("(the marker could not be sent)")};
    bool arrived = WaitUntil([&] {
        m_process.waitForReadyRead(5);
        Read();
        return m_lines.contains(markerLine);
    });
    QStringList lines;
    // Lines after the marker were sent later and are left out. Getting past this loop means the
    // marker is not there, and the text added then makes a comparison with the expected lines fail
    // visibly.
    for (const QString& line : m_lines) {
        if (line == markerLine)
            return lines;
        if (!IsMarker(line))
            lines << line;
    }
    if (!arrived)
        lines << QStringLiteral("(the marker did not arrive)");
    return lines;
}

QString MessageLine(uint32_t message, uint32_t wParam, uint32_t lParam)
{
    // Numbers are decimal: the first marker, 0x7E570001 with zero parameters, reads "message
    // 2119630849 0 0".
    return QStringLiteral("message %1 %2 %3").arg(message).arg(wParam).arg(lParam);
}

} // namespace trelvik::test

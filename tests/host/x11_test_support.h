#pragma once

#include "tests/support/qt_wait.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace trelvik::test {

using namespace std::chrono_literals;

// Xvfb on a display number that the server picks itself; started once per test
// process, before the QApplication, and stopped at exit.
bool StartVirtualDisplay();
void StopVirtualDisplay();
bool HaveVirtualDisplay();
const QString& VirtualDisplayName();     // ":N"
const QString& VirtualDisplayProblem();  // why there is none

struct ToolResult {
    int exitCode = -1; // -1 when it could not run or did not end within Patience()
    QString output;
};

// The real program's environment in these tests: X11 on `display`, a settings
// folder of its own, the search kept on loopback and the row dump written to `dump`.
std::vector<std::string> ProgramEnvironment(const QString& display, const QString& configHome, const QString& dump);

// Runs an X tool (xdotool, xwininfo, import, xprop) on `display`.
ToolResult RunX11Tool(const QString& program, const QStringList& arguments, const QString& display);

// The test's own X client: the outsider that sends window messages.
class XClient {
public:
    explicit XClient(const QString& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Connected() const;

    // Sends a client message and returns once the server has taken it, so that
    // it is queued for the window's owner before anything this client does next.
    bool SendClientMessage(uint32_t window, const char* type, uint8_t format, std::array<uint32_t, 3> words);
    bool SendWindowMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);

    uint32_t AtomOf(const char* name);

    // The shown top-level window of process `pid` with this title, on the bare
    // server (no window manager); 0 when there is none yet.
    uint32_t FindTopLevel(const std::string& title, int64_t pid);

private:
    xcb_connection_t* m_connection = nullptr;
};

// trelvik-test-host in a window of the given title. Every line it prints is kept.
class TestHost {
public:
    TestHost(const QString& title, bool wmNameOnly = false);
    ~TestHost();

    bool Ready() const { return m_window != 0; }
    uint32_t Window() const { return m_window; }
    QString Output() const { return m_lines.join(u'\n'); }

    // Marks the end of what others sent: the marker message goes from `x` to the
    // host after everything the server took before. Returns the lines that came
    // in before the marker (all of them ever received).
    QStringList ReceivedBeforeMarker(XClient& x);

    // Lines received so far (after "ready").
    QStringList Received();

private:
    void Read();
    bool IsMarker(const QString& line) const;

    QProcess m_process;
    QStringList m_lines;
    QString m_partial;
    uint32_t m_window = 0;
    uint32_t m_markers = 0;
};

// The line the host prints for a window message.
QString MessageLine(uint32_t message, uint32_t wParam, uint32_t lParam);

} // namespace trelvik::test

#include "cli/stop_signals.h"

#include <windows.h>

#include <atomic>

namespace trelvik::cli {

namespace {

// The console calls its handler on a thread of its own; the handler only raises
// this event, and the StopSignals thread does the rest, as sigwait's does on Linux.
HANDLE g_stopEvent = nullptr;
std::atomic<bool> g_stopAsked{false};

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        g_stopAsked = true;
        ::SetEvent(g_stopEvent);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

StopSignals::StopSignals()
{
    g_stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_stopAsked = false;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    m_thread = std::thread([this] { Wait(); });
}

StopSignals::~StopSignals()
{
    BeginClosing();
    ::SetEvent(g_stopEvent);
    m_thread.join();
    // Ctrl+C from here on is the console's again: the command is ending anyway.
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    ::CloseHandle(g_stopEvent);
    g_stopEvent = nullptr;
}

void StopSignals::WaitForSystemStop()
{
    ::WaitForSingleObject(g_stopEvent, INFINITE);
}

} // namespace trelvik::cli

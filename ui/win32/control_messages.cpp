#include "ui/win32/control_messages.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace trelvik::win {

namespace {

struct Watched {
    HWND window;
    bool (*obeyed)(const MSG&);
};

// The hooks are the thread's: every record here belongs to the thread that reads it.
thread_local std::vector<Watched> t_watched;
thread_local HHOOK t_queueHook = nullptr;
thread_local HHOOK t_sendHook = nullptr;

// The last message sent to a watched window, and whether another thread sent it.
struct LastSent {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool otherThread = false;
};
thread_local LastSent t_lastSent;

const Watched* WatchOf(HWND window)
{
    auto found = std::find_if(t_watched.begin(), t_watched.end(),
                              [window](const Watched& watched) { return watched.window == window; });
    return found == t_watched.end() ? nullptr : &*found;
}

// Taken from the queue: a control message posted to a watched window is made WM_NULL,
// which every loop dispatches as nothing.
LRESULT CALLBACK OnQueuedMessage(int code, WPARAM removal, LPARAM lParam)
{
    if (code == HC_ACTION && removal == PM_REMOVE) {
        MSG& queued = *reinterpret_cast<MSG*>(lParam);
        if (IsControlMessage(queued.message))
            if (const Watched* watched = WatchOf(queued.hwnd); watched && !(watched->obeyed && watched->obeyed(queued)))
                queued.message = WM_NULL;
    }
    return ::CallNextHookEx(nullptr, code, removal, lParam);
}

// About to be sent: whether another thread sends it is known here alone (the hook's
// wParam), not in the window procedure, where InSendMessage also answers yes for a
// control's own notice inside another thread's message to the control.
LRESULT CALLBACK OnSentMessage(int code, WPARAM sameThread, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const CWPSTRUCT& sent = *reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (IsControlMessage(sent.message) && WatchOf(sent.hwnd))
            t_lastSent = {sent.hwnd, sent.message, sent.wParam, sent.lParam, sameThread == 0};
    }
    return ::CallNextHookEx(nullptr, code, sameThread, lParam);
}

} // namespace

bool IsControlMessage(UINT message)
{
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMPAREITEM:
    case WM_DELETEITEM:
        return true;
    }
    return false;
}

ControlMessageGuard::~ControlMessageGuard()
{
    Unwatch();
}

void ControlMessageGuard::Watch(HWND window, bool (*obeyed)(const MSG&))
{
    Unwatch();
    if (t_watched.empty()) {
        const DWORD thread = ::GetCurrentThreadId();
        t_queueHook = ::SetWindowsHookExW(WH_GETMESSAGE, OnQueuedMessage, nullptr, thread);
        t_sendHook = ::SetWindowsHookExW(WH_CALLWNDPROC, OnSentMessage, nullptr, thread);
    }
    t_watched.push_back({window, obeyed});
    m_window = window;
}

void ControlMessageGuard::Unwatch()
{
    if (!m_window)
        return;
    std::erase_if(t_watched, [this](const Watched& watched) { return watched.window == m_window; });
    if (t_lastSent.window == m_window)
        t_lastSent = {};
    m_window = nullptr;
    if (!t_watched.empty())
        return;
    for (HHOOK* hook : {&t_queueHook, &t_sendHook})
        if (*hook)
            ::UnhookWindowsHookEx(std::exchange(*hook, nullptr));
}

bool ControlMessageGuard::FromOwnThread(UINT message, WPARAM wParam, LPARAM lParam) const
{
    // Without the hooks nothing is known: a window that could not watch stays usable.
    if (!t_sendHook)
        return true;
    const LastSent& last = t_lastSent;
    const bool thisOne = last.window == m_window && last.message == message && last.wParam == wParam &&
                         last.lParam == lParam;
    return !(thisOne && last.otherThread);
}

} // namespace trelvik::win

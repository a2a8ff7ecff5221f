#pragma once
// Commands (WM_COMMAND), notifications (WM_NOTIFY) and owner-draw requests come to a
// dialog from its own controls, sent on its own thread; the lParam of the last two
// points into that thread's memory. The same numbers posted to the dialog, or sent
// to it from another thread or program, are someone else's doing: posted ones are
// dropped before any message loop of the thread (the dialog's, a message box's, a
// menu's) dispatches them, and the dialog asks FromOwnThread before it acts on a
// sent one. Input to the controls themselves (a posted BM_CLICK, keys, mouse) is the
// system's to deliver and stays as it is.
#include <windows.h>

namespace trelvik::win {

// Whether `message` is one that only a window's own controls send it.
bool IsControlMessage(UINT message);

class ControlMessageGuard {
public:
    ControlMessageGuard() = default;
    ~ControlMessageGuard();
    ControlMessageGuard(const ControlMessageGuard&) = delete;
    ControlMessageGuard& operator=(const ControlMessageGuard&) = delete;

    // On `window`'s thread, once the window exists. `obeyed`, when given, names the
    // posted control messages the window takes all the same (the host's Add).
    void Watch(HWND window, bool (*obeyed)(const MSG&) = nullptr);
    // Ends the watch; also done by the destructor.
    void Unwatch();
    // Whether the control message being handled by the watched window (these values)
    // was sent on the window's own thread, by a control or by the window's code.
    bool FromOwnThread(UINT message, WPARAM wParam, LPARAM lParam) const;

private:
    HWND m_window = nullptr;
};

// Whether a WM_COMMAND came from `dialog`'s own control: a control's command carries
// its handle. IDCANCEL (Escape, the title bar's close) is the one id that comes without.
inline bool IsOwnControlCommand(HWND dialog, WPARAM wParam, LPARAM lParam)
{
    return LOWORD(wParam) == IDCANCEL ||
           (lParam != 0 && reinterpret_cast<HWND>(lParam) == ::GetDlgItem(dialog, LOWORD(wParam)));
}

// The procedure of a modal dialog run for an object of T, given as WM_INITDIALOG's
// lParam: its m_window is set, and its Handle answers every message from then on.
template <typename T>
INT_PTR CALLBACK ObjectDialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        reinterpret_cast<T*>(lParam)->m_window = window;
    }
    auto* self = reinterpret_cast<T*>(::GetWindowLongPtrW(window, DWLP_USER));
    return self ? self->Handle(message, wParam, lParam) : FALSE;
}

} // namespace trelvik::win

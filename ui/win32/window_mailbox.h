#pragma once
// What a worker hands to the window thread. The worker files it here and posts the
// window a message that carries nothing: the message only says "look", so whoever
// else posts that number makes the window look into its own mailbox, nothing more.
#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace trelvik::win {

class WindowMailbox {
public:
    explicit WindowMailbox(UINT message) : m_message(message) {}
    WindowMailbox(const WindowMailbox&) = delete;
    WindowMailbox& operator=(const WindowMailbox&) = delete;

    UINT Message() const { return m_message; }
    // On the window thread, once the window exists.
    void Open(HWND window);
    // On the window thread: what is filed is dropped, and so is what is filed later.
    void Close();
    // Any thread: files `task` to run on the window thread and wakes the window unless
    // a wake is on its way. False when closed, or when the window's queue took no wake:
    // the task then runs at the next one.
    bool Post(std::function<void()> task);
    // Any thread: as Post, but the wake is tried again every `retry` until it is
    // posted or the mailbox closes: for news the window must get (a worker's end).
    void PostUntilWoken(std::function<void()> task, std::chrono::milliseconds retry = std::chrono::milliseconds(20));
    // On the window thread, on the message: runs the tasks filed so far, in order. A
    // task may open a modal loop that comes back here; each task runs once.
    void RunFiled();

private:
    // With the lock held: posts the wake unless one is on its way.
    bool Wake();

    const UINT m_message;
    std::mutex m_mutex;
    HWND m_window = nullptr;
    bool m_open = false;
    bool m_wakeQueued = false;
    std::deque<std::function<void()>> m_tasks;
};

} // namespace trelvik::win

#include "ui/win32/window_mailbox.h"

#include <thread>
#include <utility>

namespace trelvik::win {

void WindowMailbox::Open(HWND window)
{
    std::lock_guard lock(m_mutex);
    m_window = window;
    m_open = true;
}

void WindowMailbox::Close()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
        dropped.swap(m_tasks);
    }
    // The tasks' captures go here, outside the lock.
}

bool WindowMailbox::Wake()
{
    if (m_wakeQueued)
        return true;
    m_wakeQueued = ::PostMessageW(m_window, m_message, 0, 0) != FALSE;
    return m_wakeQueued;
}

bool WindowMailbox::Post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return false;
    m_tasks.push_back(std::move(task));
    return Wake();
}

void WindowMailbox::PostUntilWoken(std::function<void()> task, std::chrono::milliseconds retry)
{
    if (Post(std::move(task)))
        return;
    for (;;) {
        std::this_thread::sleep_for(retry);
        std::lock_guard lock(m_mutex);
        if (!m_open || Wake())
            return;
    }
}

void WindowMailbox::RunFiled()
{
    {
        std::lock_guard lock(m_mutex);
        // Tasks filed from now on need a wake of their own.
        m_wakeQueued = false;
    }
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (!m_open || m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

} // namespace trelvik::win

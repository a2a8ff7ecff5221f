#include "cli/stop_signals.h"

namespace trelvik::cli {

StopSignals::Hook StopSignals::OnStop(std::function<void()> onStop)
{
    std::lock_guard guard(m_lock);
    if (m_requested)
        onStop();
    else
        m_onStop = std::move(onStop);
    return Hook(*this);
}

StopSignals::Hook::~Hook()
{
    std::lock_guard guard(m_owner.m_lock);
    m_owner.m_onStop = nullptr;
}

bool StopSignals::Requested() const
{
    std::lock_guard guard(m_lock);
    return m_requested;
}

bool StopSignals::WaitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_lock);
    return m_stopped.wait_until(lock, deadline, [this] { return m_requested; });
}

void StopSignals::Wait()
{
    WaitForSystemStop();
    {
        // The hook runs under the lock, so that removing it waits for its end.
        std::lock_guard guard(m_lock);
        if (m_closing)
            return;
        m_requested = true;
        if (m_onStop)
            m_onStop();
    }
    m_stopped.notify_all();
}

bool StopSignals::BeginClosing()
{
    std::lock_guard guard(m_lock);
    m_closing = true;
    return !m_requested;
}

} // namespace trelvik::cli

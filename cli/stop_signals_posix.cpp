#include "cli/stop_signals.h"

#include <pthread.h>
#include <signal.h>

namespace trelvik::cli {

namespace {

sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

StopSignals::StopSignals()
{
    sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_thread = std::thread([this] { Wait(); });
}

StopSignals::~StopSignals()
{
    bool waiting = false;
    {
        std::lock_guard guard(m_lock);
        m_closing = true;
        waiting = !m_requested;
    }
    // Without a stop the signal thread still sleeps in sigwait (or is about to see
    // that it is closing): a signal of the set sent to that thread alone wakes it.
    if (waiting)
        pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}

void StopSignals::Wait()
{
    sigset_t set = StopSet();
    int signal = 0;
    sigwait(&set, &signal);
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

} // namespace trelvik::cli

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
    bool waiting = BeginClosing();
    // Without a stop the signal thread still sleeps in sigwait (or is about to see
    // that it is closing): a signal of the set sent to that thread alone wakes it.
    if (waiting)
        pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}

void StopSignals::WaitForSystemStop()
{
    sigset_t set = StopSet();
    int signal = 0;
    sigwait(&set, &signal);
}

} // namespace trelvik::cli

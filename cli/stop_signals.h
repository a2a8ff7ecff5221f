#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace trelvik::cli {

// Turns SIGINT and SIGTERM into a stop request for a command that runs until the
// user stops it. Make it before any other thread starts: it blocks both signals,
// so every later thread inherits the block, and one thread of its own takes them
// with sigwait. No handler ever runs inside code that holds a lock.
class StopSignals {
public:
    StopSignals();
    // Ends its thread. The signals stay blocked: the command is ending, and a late
    // signal must not turn its exit status into a kill.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // While the returned hook lives, `onStop` runs once when the stop is requested:
    // on the signal thread, or at once on the caller's when the stop already was.
    // Once the hook is gone it neither runs nor is running.
    class Hook {
    public:
        ~Hook();
        Hook(const Hook&) = delete;
        Hook& operator=(const Hook&) = delete;

    private:
        friend class StopSignals;
        explicit Hook(StopSignals& owner) : m_owner(owner) {}
        StopSignals& m_owner;
    };
    [[nodiscard]] Hook OnStop(std::function<void()> onStop);

    bool Requested() const;
    // Waits until `deadline` or the stop request; true when the stop was requested.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

private:
    // The signal thread: the side's wait for the system's stop, then the hook.
    void Wait();
    void WaitForSystemStop(); // each side
    // Marks the object as closing; true when no stop came before.
    bool BeginClosing();

    mutable std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_requested = false;
    bool m_closing = false;
    std::function<void()> m_onStop;
    std::thread m_thread;
};

} // namespace trelvik::cli

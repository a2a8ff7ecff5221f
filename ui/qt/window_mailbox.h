#pragma once
// Calls from worker threads to the window thread.
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace trelvik {

// Hands calls from any thread to the window thread, in the order they were
// posted. Each call crosses under a lock of this class and Qt carries only a bare
// wake-up event: the hand-off stays visible to the thread sanitizer, which cannot
// see into Qt's own event queue. Calls posted once the mailbox is gone are dropped.
class WindowMailbox {
    struct State;

public:
    // A worker's handle; may outlive the mailbox.
    class Sender {
    public:
        void Post(std::function<void()> call) const;

    private:
        friend class WindowMailbox;
        explicit Sender(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    // Created and destroyed on the window thread; calls not yet run are dropped.
    WindowMailbox();
    ~WindowMailbox();
    WindowMailbox(const WindowMailbox&) = delete;
    WindowMailbox& operator=(const WindowMailbox&) = delete;

    Sender GetSender() const { return Sender(m_state); }

private:
    class Receiver;
    std::shared_ptr<State> m_state;
    std::unique_ptr<Receiver> m_receiver;
};

} // namespace trelvik

#include "ui/qt/window_mailbox.h"

#include <QCoreApplication>
#include <QEvent>

namespace trelvik {

namespace {

QEvent::Type WakeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

struct WindowMailbox::State {
    std::mutex lock;
    QObject* receiver = nullptr; // null once the mailbox is gone
    std::deque<std::function<void()>> calls;

    // One call per wake-up, so that a call which opens a nested event loop (a
    // message box) neither stalls the calls after it nor lets them overtake it.
    void RunNext()
    {
        std::function<void()> call;
        {
            std::lock_guard guard(lock);
            if (calls.empty())
                return;
            call = std::move(calls.front());
            calls.pop_front();
        }
        call();
    }
};

class WindowMailbox::Receiver : public QObject {
public:
    explicit Receiver(State& state) : m_state(state) {}

protected:
    // Only wake-ups are user events here. The event itself is not looked at: it was
    // made on the posting thread and reached this one through Qt's queue alone.
    void customEvent(QEvent*) override { m_state.RunNext(); }

private:
    State& m_state;
};

WindowMailbox::WindowMailbox() : m_state(std::make_shared<State>()), m_receiver(std::make_unique<Receiver>(*m_state))
{
    m_state->receiver = m_receiver.get();
}

WindowMailbox::~WindowMailbox()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(m_state->lock);
        m_state->receiver = nullptr;
        dropped.swap(m_state->calls);
    }
    // Qt discards the wake-ups still queued for the receiver.
    m_receiver.reset();
}

void WindowMailbox::Sender::Post(std::function<void()> call) const
{
    std::lock_guard guard(m_state->lock);
    if (!m_state->receiver)
        return; // dropped
    m_state->calls.push_back(std::move(call));
    // Posted under the lock: the receiver cannot be destroyed meanwhile.
    QCoreApplication::postEvent(m_state->receiver, new QEvent(WakeEventType()));
}

} // namespace trelvik

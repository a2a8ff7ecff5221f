#pragma once
// How a dialog command that waits on devices keeps other commands from starting.
#include "frontend/command_rest.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace trelvik {

// Puts a window's controls to rest, by id, while one command runs, and gives back
// each control it disabled when it ends; one that was disabled already stays so.
// Made and ended on the window thread only: a worker ends it by a posted call, so
// no widget is ever touched from the worker, even when the window is gone.
class CommandRunningGuard {
public:
    using Command = RunningCommand;
    using Rest = CommandRestStyle;

    CommandRunningGuard(QWidget& window, Command command, std::vector<int> controlIds, Rest rest);
    ~CommandRunningGuard();
    CommandRunningGuard(const CommandRunningGuard&) = delete;
    CommandRunningGuard& operator=(const CommandRunningGuard&) = delete;

    Command Running() const { return m_command; }
    // True when the command rests this control: its handler does nothing now,
    // however it is reached.
    bool Rests(int controlId) const;

private:
    QPointer<QWidget> m_window;
    Command m_command;
    std::vector<int> m_controlIds;
    std::vector<QPointer<QWidget>> m_disabled;
    QPointer<QWidget> m_focus;
    bool m_busyCursor;
};

} // namespace trelvik

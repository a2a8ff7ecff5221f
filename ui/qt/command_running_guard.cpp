/*
 * Disables the listed controls when the guard is built and enables them again when it is
 * destroyed, so the object's lifetime is the length of the command. Widgets are held through
 * QPointer, so one destroyed in the meantime is skipped at the end.
 */
#include "ui/qt/command_running_guard.h"

#include "ui/qt/controls/dlg_ctrl_id.h"

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <utility>

namespace trelvik {

CommandRunningGuard::CommandRunningGuard(QWidget& window, Command command, std::vector<int> controlIds, Rest rest)
    : m_window(&window), m_command(command), m_controlIds(std::move(controlIds)), m_busyCursor(rest.busyCursor)
{
    Q_ASSERT(QThread::currentThread() == window.thread());
    // Read before the loop below, because disabling the focused control makes Qt take the focus
    // away from it.
    if (rest.keepFocus) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && window.isAncestorOf(focus))
            m_focus = focus;
    }
    for (int id : m_controlIds) {
        QWidget* control = GetDlgItem(&window, id);
        if (control && control->isEnabled()) {
            control->setEnabled(false);
            m_disabled.emplace_back(control);
        }
    }
    if (m_busyCursor)
        window.setCursor(Qt::BusyCursor);
}

CommandRunningGuard::~CommandRunningGuard()
{
    Q_ASSERT(!m_window || QThread::currentThread() == m_window->thread());
    for (const QPointer<QWidget>& control : m_disabled)
        if (control)
            control->setEnabled(true);
    // Comes after the loop above: a widget that is still disabled cannot take the focus.
    if (m_focus)
        m_focus->setFocus(Qt::OtherFocusReason);
    if (m_busyCursor && m_window)
        m_window->unsetCursor();
}

bool CommandRunningGuard::Rests(int controlId) const
{
    return std::find(m_controlIds.begin(), m_controlIds.end(), controlId) != m_controlIds.end();
}

} // namespace trelvik

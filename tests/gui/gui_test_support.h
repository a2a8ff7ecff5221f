#pragma once

#include "ui/qt/controls/dlg_ctrl_id.h"
#include "discovery/discovery_packet.h"

#include "tests/support/child_process.h"
#include "tests/support/qt_wait.h"
#include "tests/support/test_time.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>

namespace trelvik::test {

using namespace std::chrono_literals;

template <typename T>
T* Control(const QWidget* dialog, int id)
{
    return qobject_cast<T*>(GetDlgItem(dialog, id));
}

// A search reply as a device of `type` at `ip` would send it.
ReplyBlock MakeReply(const std::string& type, const std::string& ip, uint8_t macLast, uint8_t macCrc = 0,
                     const std::string& model = "TRV-TEST", uint32_t rtspPort = 554, uint8_t dvsType = 0);

// A fleet of simulated devices (trelvik-device) on loopback, stopped on destruction.
class SimFleet {
public:
    explicit SimFleet(QStringList arguments, std::chrono::milliseconds readyDeadline = Patience());
    ~SimFleet();
    // True once the simulator printed "ready"; the reason otherwise.
    bool Ready() const { return m_ready; }
    QString Output() const { return QString::fromStdString(m_process.Output()); }
    // Reads on until the output holds `text` or the deadline passes.
    bool WaitForOutput(const QString& text, std::chrono::milliseconds deadline = Patience());
    bool WaitForOutput(const QRegularExpression& pattern, std::chrono::milliseconds deadline = Patience());

private:
    // Started as ChildProcess does: after QProcess starts a child the thread sanitizer
    // no longer sees this process's locks and reports races that are not there.
    ChildProcess m_process;
    bool m_ready = false;
};

} // namespace trelvik::test

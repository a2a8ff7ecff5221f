#include "gui_test_support.h"

#include <QDeadlineTimer>
#include <QTest>

namespace trelvik::test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    QDeadlineTimer timer(deadline);
    while (!condition()) {
        if (timer.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

ReplyBlock MakeReply(const std::string& type, const std::string& ip, uint8_t macLast, uint8_t macCrc,
                     const std::string& model, uint32_t rtspPort, uint8_t dvsType)
{
    SearchReplyFields fields;
    fields.devType = type;
    fields.ipAddr = ip;
    fields.mac = {0x00, 0x1A, 0x2B, 0x00, 0x00, macLast};
    fields.macCrc = macCrc;
    fields.model = model;
    fields.httpPort = 80;
    fields.rtspPort = rtspPort;
    fields.dvsType = dvsType;
    return BuildSearchReply(fields);
}

SimFleet::SimFleet(QStringList arguments)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(TRELVIK_DEVICE_PATH), arguments);
    QDeadlineTimer deadline(10s);
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(50);
        m_output += QString::fromUtf8(m_process.readAll());
        if (m_output.contains(QStringLiteral("\nready\n")) || m_output.startsWith(QStringLiteral("ready\n"))) {
            m_ready = true;
            return;
        }
    }
}

bool SimFleet::WaitForOutput(const QString& text, std::chrono::milliseconds deadline)
{
    QDeadlineTimer timer(deadline);
    while (!m_output.contains(text)) {
        if (timer.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(20);
        m_output += QString::fromUtf8(m_process.readAll());
    }
    return true;
}

SimFleet::~SimFleet()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

} // namespace trelvik::test

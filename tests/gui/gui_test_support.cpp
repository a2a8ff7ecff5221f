/*
 * Builds search replies for the tests and runs the device simulator as a child process. The
 * SimFleet constructor launches it and blocks until a "ready" line or the deadline, keeping the
 * outcome for Ready(). The text form of WaitForOutput() escapes its argument and leaves the
 * waiting to the pattern form.
 */
#include "gui_test_support.h"

#include "tests/support/qt_command_line.h"

#include <QDeadlineTimer>
#include <QTest>

namespace trelvik::test {

ReplyBlock MakeReply(const std::string& type, const std::string& ip, uint8_t macLast, uint8_t macCrc,
                     const std::string& model, uint32_t rtspPort, uint8_t dvsType)
{
    SearchReplyFields fields;
    fields.devType = type;
    fields.ipAddr = ip;
    // Only the last byte varies, so replies with different macLast values stand for different
    // devices.
    fields.mac = {0x00, 0x1A, 0x2B, 0x00, 0x00, macLast};
    fields.macCrc = macCrc;
    fields.model = model;
    fields.httpPort = 80;
    fields.rtspPort = rtspPort;
    fields.dvsType = dvsType;
    return BuildSearchReply(fields);
}

namespace {

ChildOptions MergedOutput()
{
    ChildOptions options;
    // Puts error messages into Output() too, which the tests print when a start fails.
    options.mergeStderr = true;
    return options;
}

} // namespace

SimFleet::SimFleet(QStringList arguments, std::chrono::milliseconds readyDeadline)
    : m_process(CommandLine(QStringLiteral(TRELVIK_DEVICE_PATH), arguments), MergedOutput())
{
    m_ready = m_process.WaitForLine("ready", readyDeadline).has_value();
}

SimFleet::~SimFleet() = default;

bool SimFleet::WaitForOutput(const QString& text, std::chrono::milliseconds deadline)
{
    return WaitForOutput(QRegularExpression(QRegularExpression::escape(text)), deadline);
}

bool SimFleet::WaitForOutput(const QRegularExpression& pattern, std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (Output().contains(pattern))
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        // Passing the number of lines already there makes the wait end on new output rather than
        // on old lines; each new line leads to another look at the whole text.
        std::size_t seen = m_process.Lines().size();
        if (!m_process.WaitForLine([](const std::string&) { return true; }, left, seen))
            return Output().contains(pattern);
    }
}

} // namespace trelvik::test

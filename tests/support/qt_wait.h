#pragma once
// Waiting in the tests that run a Qt event loop.
#include "tests/support/test_time.h"

#include <QDeadlineTimer>
#include <QtCore/qtestsupport_core.h>

#include <chrono>
#include <functional>

namespace trelvik::test {

// Runs the event loop until `condition` holds or the deadline passes; true when
// it holds.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = Patience())
{
    QDeadlineTimer timer(deadline);
    while (!condition()) {
        if (timer.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace trelvik::test

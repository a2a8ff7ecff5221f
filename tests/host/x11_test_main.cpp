// Host tests on a virtual X display of their own: the dialog in this process and
// the real program both talk X11 to test hosts. Without Xvfb every test skips.
#include "x11_test_support.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no display.
    bool listing = ::testing::GTEST_FLAG(list_tests);
    if (!listing && trelvik::test::StartVirtualDisplay()) {
        qputenv("DISPLAY", trelvik::test::VirtualDisplayName().toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qunsetenv("WAYLAND_DISPLAY");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    qputenv("TRELVIK_INTERFACES", "127.0.0.1");
    qunsetenv("TRELVIK_TEST_DUMP");
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("trelvik"));
        result = RUN_ALL_TESTS();
    }
    trelvik::test::StopVirtualDisplay();
    return result;
}

// Widget tests run without a display, against a private configuration folder,
// and never search beyond loopback.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    qputenv("TRELVIK_INTERFACES", "127.0.0.1");
    qunsetenv("TRELVIK_TEST_DUMP");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("trelvik"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

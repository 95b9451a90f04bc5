#include <QGuiApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Every test binary runs with a GUI application object so that models, timers,
// network replies and offscreen QML all behave as they do in the program.
// Test mode keeps QSettings and data folders away from the real user's files.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Vendorquill Tests");
    QCoreApplication::setApplicationName("vendorquill-tests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

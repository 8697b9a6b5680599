// Window tests need a QApplication; they run headless on the offscreen platform.
#include <gtest/gtest.h>
#include <QApplication>

#include "loading/watch_task.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A test's own writes to its repository would reach its views as changes; the tests of the
    // watching turn it back on.
    tavrine::app::view_watching().enabled = false;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The screen tests' program: a QApplication on the X server that with_x.sh started.
#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("tavrine");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include <QApplication>
#include <gtest/gtest.h>

// Widgets need one QApplication for the whole test program; the tests run
// under the offscreen platform (set by CTest) so no display is needed.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include <QGuiApplication>
#include <gtest/gtest.h>

// The run road prints its reports, and painting needs one QGuiApplication
// for the whole test program; it runs on the offscreen platform, so no
// display is needed.
int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

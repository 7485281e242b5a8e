// Entry point of the end-to-end tests: a QApplication on a real X display
// (ctest starts the program under xvfb-run with QT_QPA_PLATFORM=xcb).
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
                     "The end-to-end tests need a real X display and QT_QPA_PLATFORM=xcb; run them as\n"
                     "  xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n"
                     "(ctest does).\n",
                     argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // 77: ctest's skip code for this program (all passed, but some skipped).
    if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return 77;
    return result;
}

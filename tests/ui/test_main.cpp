// Runs every in-process test inside one QApplication (offscreen by default),
// with the dialog and message-box seam answering instead of a person.
#include <QApplication>
#include <gtest/gtest.h>

// Qt keeps some allocations for the process's lifetime; leak checking is for
// the codec tests, which run in a binary of their own.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#pragma once
// The main window as the window tests use it: every prompt answered in the
// user's place, and pictures put in place as opening or pasting does.
#include "support/TestClipboard.h"
#include "support/TestPrompts.h"
#include "ui/MainWindow.h"

#include <QTest>
#include <gtest/gtest.h>

// A window that is not shown, with the test's prompts.
class WindowTest : public ::testing::Test {
protected:
    // Puts a picture in place as pasting does: working and kept picture, the
    // strip and Reload untouched.
    void install(const Bitmap& picture) { window.model().install(picture); }
    const Bitmap& workingPicture() const { return window.model().working(); }
    const Bitmap& keptPicture() const { return window.model().kept(); }
    const MainWindow::Controls& controls() const { return window.controls(); }

    TestPrompts prompts;
    MainWindow window{prompts, testClipboard()};
};

// The same window shown and exposed before each test.
class ShownWindowTest : public WindowTest {
protected:
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // What opening a file does to the strip and the pictures.
    void open(const Bitmap& picture) {
        window.model().clearKeptStates();
        install(picture);
        window.model().addKeptState();
        settle();
    }
    // Lets queued events (layout, paints) run.
    static void settle() { QTest::qWait(0); }
};

// A shown window after which no error box may have appeared.
class ErrorFreeShownWindowTest : public ShownWindowTest {
protected:
    void TearDown() override { EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString(); }
};

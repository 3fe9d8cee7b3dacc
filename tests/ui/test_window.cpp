// The main window at start: controls at their places, the context menu's
// items, shortcuts, and closing.
#include "support/TestClipboard.h"
#include "support/WindowFixture.h"
#include "ui/PictureView.h"
#include "ui/StrengthSlider.h"
#include "ui/ThumbnailStrip.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using WindowAtStart = ShownWindowTest;

// Checks each control's geometry in its parent's coordinates at the start size of 420 × 337. The
// strength, picture and button panels stack 43 + 263 + 31 = 337 rows, and the picture area and
// thumbnail strip share the picture panel's 420 columns as 1 + 364 + 54 + 1.
TEST_F(WindowAtStart, ControlsSitWhereTheLayoutPutsThem) {
    const MainWindow::Controls& c = controls();
    EXPECT_EQ(window.windowTitle(), "Wobblegon ");
    EXPECT_EQ(window.size(), QSize(420, 337));
    struct Place {
        QWidget* w;
        QRect bounds;
    };
    const Place places[] = {
        {c.strengthPanel, {0, 0, 420, 43}}, {c.buttonPanel, {0, 306, 420, 31}},    {c.picturePanel, {0, 43, 420, 263}},
        {c.pictureArea, {1, 1, 364, 261}},  {c.thumbnailStrip, {365, 1, 54, 261}}, {c.strengthSlider, {7, 5, 200, 29}},
        {c.strengthFrame, {4, 3, 241, 36}}, {c.keepButton, {12, 3, 65, 24}},       {c.undoButton, {80, 3, 65, 24}},
        {c.pictureView, {0, 0, 128, 136}},
    };
    // Streaming the object name into each failure message tells which control is out of place.
    for (const Place& p : places) EXPECT_EQ(p.w->geometry(), p.bounds) << p.w->objectName().toStdString();
    EXPECT_EQ(c.strengthLabel->pos(), QPoint(207, 12));
    EXPECT_EQ(c.menuHintLabel->pos(), QPoint(152, 8));
    EXPECT_EQ(c.menuHintLabel->text(), "Menu on right click");
    EXPECT_EQ(c.strengthLabel->text(), "35");
    // "35" is drawn in red: look at the drawn pixels, not only the palette.
    const QImage label = c.strengthLabel->grab().toImage();
    bool redInk = false;
    for (int y = 0; y < label.height(); ++y)
        for (int x = 0; x < label.width(); ++x) {
            const QColor ink = label.pixelColor(x, y);
            // One pixel with red above 200 and green and blue both below 80 is enough, since the
            // flag is only ever or-ed to true.
            redInk |= ink.red() > 200 && ink.green() < 80 && ink.blue() < 80;
        }
    EXPECT_TRUE(redInk);
    EXPECT_EQ(c.keepButton->text(), "Keep");
    EXPECT_EQ(c.undoButton->text(), "Undo");
    EXPECT_EQ(c.strengthSlider->value(), 35);
    EXPECT_EQ(c.strengthSlider->minimum(), 0);
    EXPECT_EQ(c.strengthSlider->maximum(), 200);
    EXPECT_EQ(c.strengthSlider->toolTip(), "Change magnification ");
    EXPECT_EQ(c.thumbnailStrip->clientWidth(), 50);
    EXPECT_TRUE(c.thumbnailStrip->thumbnails().isEmpty());
    EXPECT_EQ(window.font().pixelSize(), 11);
    // Tab goes Keep, Undo, the slider, the picture (the strip has no thumbnail yet).
    auto nextTabStop = [](QWidget* w) {
        do w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(w->window()));
        return w;
    };
    EXPECT_EQ(nextTabStop(c.keepButton), c.undoButton);
    EXPECT_EQ(nextTabStop(c.undoButton), c.strengthSlider);
    EXPECT_EQ(nextTabStop(c.strengthSlider), c.pictureView);
    // The chain closes back on Keep, so these four widgets are the only Tab stops at start.
    EXPECT_EQ(nextTabStop(c.pictureView), c.keepButton);
}

// At 300 × 200 the strength and button panels keep 43 and 31 rows, leaving 126 for the picture
// panel. Its area and strip get 124 rows inside a one-pixel border, and the strip stays 54 wide
// while the area shrinks to 244 (1 + 244 + 54 + 1 = 300).
TEST_F(WindowAtStart, ShrinkingKeepsThePanelHeightsAndTheMinimumSize) {
    const MainWindow::Controls& c = controls();
    window.resize(300, 200);
    EXPECT_EQ(c.strengthPanel->height(), 43);
    EXPECT_EQ(c.buttonPanel->geometry(), QRect(0, 169, 300, 31));
    EXPECT_EQ(c.pictureArea->geometry(), QRect(1, 1, 244, 124));
    EXPECT_EQ(c.thumbnailStrip->geometry(), QRect(245, 1, 54, 124));
    EXPECT_EQ(window.minimumSize(), QSize(130, 50));
}

// Each row gives one action's caption (with & before the mnemonic), its shortcut as portable text,
// and whether it is enabled, checkable and checked. The rows must follow the menu's own order.
TEST_F(WindowAtStart, ContextMenuItemsHaveTheirCaptionsShortcutsAndStates) {
    const MainWindow::Controls& c = controls();
    struct Row {
        QAction* a;
        const char* caption;
        const char* shortcut;
        bool enabled, checkable, checked;
    };
    const Row rows[] = {
        {c.openAction, "&Load", "Ctrl+L", true, false, false},
        {c.reloadAction, "&Reload", "Ctrl+R", false, false, false},
        {c.saveAction, "&Save", "Ctrl+S", true, false, false},
        {c.copyAction, "&Copy", "Ctrl+C", true, false, false},
        {c.pasteAction, "Paste", "Ctrl+V", true, false, false},
        {c.keepAction, "&Keep", "Ctrl+K", true, false, false},
        {c.undoAction, "&Undo", "Ctrl+U", true, false, false},
        {c.stretchAction, "S&tretch", "Ctrl+T", true, true, false},
        {c.resizeAction, "R&esize", "Ctrl+E", false, false, false},
        {c.showThumbnailsAction, "Show Thumbs", "", true, true, true},
        {c.deleteThumbnailsAction, "Delete Thumbs", "", true, false, false},
        {c.exitAction, "EXIT", "", true, false, false},
    };
    const QList<QAction*> menu = c.contextMenu->actions();
    // The count is asserted first, so indexing the menu in the loop cannot run past its end.
    ASSERT_EQ(menu.size(), 12);
    for (int i = 0; i < 12; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.caption);
        EXPECT_EQ(menu[i], r.a);
        EXPECT_EQ(r.a->text(), r.caption);
        // PortableText spells shortcuts the same way on every platform, so the expected strings do
        // not depend on the system's key names.
        EXPECT_EQ(r.a->shortcut().toString(QKeySequence::PortableText), r.shortcut);
        EXPECT_EQ(r.a->isEnabled(), r.enabled);
        EXPECT_EQ(r.a->isCheckable(), r.checkable);
        EXPECT_EQ(r.a->isChecked(), r.checked);
        EXPECT_TRUE(window.actions().contains(r.a));  // shortcuts work without opening the menu
    }
}

// Reload starts disabled, so Ctrl+R must not emit triggered. The window is activated first so that
// the key click reaches its shortcuts.
TEST_F(WindowAtStart, ShortcutsOfDisabledItemsDoNothingAndTicksFlipBeforeTheSlot) {
    const MainWindow::Controls& c = controls();
    window.activateWindow();
    int reloads = 0;
    QObject::connect(c.reloadAction, &QAction::triggered, [&] { ++reloads; });
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(reloads, 0);
    bool tickSeen = false;
    // Show Thumbs starts checked, so receiving checked == false in the slot proves the tick
    // flipped before triggered was emitted.
    QObject::connect(c.showThumbnailsAction, &QAction::triggered, [&](bool checked) { tickSeen = !checked; });
    c.showThumbnailsAction->trigger();
    EXPECT_TRUE(tickSeen);
    EXPECT_FALSE(c.showThumbnailsAction->isChecked());
}

// The window is created with new and never deleted here: Exit must both close it and schedule its
// deletion, which the QPointer shows by turning null.
TEST(MainWindow, ExitClosesAndFreesTheWindow) {
    TestPrompts prompts;
    QPointer<MainWindow> window = new MainWindow(prompts, testClipboard());
    window->show();
    window->controls().exitAction->trigger();
    // Posted deferred deletes run only when sent or picked up by an event loop; without this the
    // window would still exist when checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

}  // namespace

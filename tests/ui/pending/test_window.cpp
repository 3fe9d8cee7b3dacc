// The main window at start: controls at their places, the context menu's
// items, shortcuts, and the window's guards.
#include "app/TForm1.h"
#include "imaging/Error.h"
#include "platform/TPanel.h"
#include "platform/TRxSlider.h"
#include "platform/TScrollBox.h"
#include "platform/TWinXP.h"
#include "support/TestPrompts.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Each ShownForm makes its own TForm1, shows it and waits until it is exposed, so geometry, focus
// order and grabbed pixels come from a real window. The destructor deletes the form, so no state
// leaks from one test to the next. A failed wait is recorded, but the test goes on.
struct ShownForm {
    TForm1* f = new TForm1;
    ShownForm() {
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
    }
    ~ShownForm() { delete f; }
};
}  // namespace

TEST(MainWindow, ControlsSitWhereTheWindowDefinitionPutsThem) {
    ShownForm s;
    TForm1& f = *s.f;
    EXPECT_EQ(f.windowTitle(), "Wobblegon ");
    EXPECT_EQ(f.size(), QSize(420, 337));
    struct Place {
        QWidget* w;
        QRect bounds;
    };
    // Each rectangle is (x, y, width, height) in the parent's coordinates, as geometry() reports
    // it. The panels stack without gaps: Panel2 covers rows 0 to 42, Panel3 starts at 43 with 263
    // rows, and Panel1 starts at 306. 43 + 263 + 31 = 337, the window's height. Inside Panel3, 1 +
    // 364 = 365 is where ScrollBox2 begins.
    const Place places[] = {
        {f.Panel2, {0, 0, 420, 43}},      {f.Panel1, {0, 306, 420, 31}},     {f.Panel3, {0, 43, 420, 263}},
        {f.ScrollBox1, {1, 1, 364, 261}}, {f.ScrollBox2, {365, 1, 54, 261}}, {f.RxSlider1, {7, 5, 200, 29}},
        {f.Bevel1, {4, 3, 241, 36}},      {f.Button1, {12, 3, 65, 24}},      {f.Button2, {80, 3, 65, 24}},
        {f.Image1, {0, 0, 128, 136}},
    };
    // The streamed object name tells which widget of the table failed.
    for (const Place& p : places) EXPECT_EQ(p.w->geometry(), p.bounds) << p.w->objectName().toStdString();
    EXPECT_EQ(f.Label2->pos(), QPoint(207, 12));
    EXPECT_EQ(f.Label1->pos(), QPoint(152, 8));
    EXPECT_EQ(f.Label1->text(), "Menu on right click");
    EXPECT_EQ(f.Label2->text(), "35");
    // "35" is drawn in red: look at the drawn pixels, not only the palette.
    const QImage label = f.Label2->grab().toImage();
    bool redInk = false;
    for (int y = 0; y < label.height(); ++y)
        for (int x = 0; x < label.width(); ++x) {
            const QColor c = label.pixelColor(x, y);
            redInk |= c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_TRUE(redInk);
    EXPECT_EQ(f.Button1->text(), "Keep");
    EXPECT_EQ(f.Button2->text(), "Undo");
    EXPECT_EQ(f.RxSlider1->Value(), 35);
    EXPECT_EQ(f.RxSlider1->MinValue(), 0);
    EXPECT_EQ(f.RxSlider1->MaxValue(), 200);
    EXPECT_EQ(f.RxSlider1->toolTip(), "Change magnification ");
    EXPECT_TRUE(f.Image1->Stretch());
    EXPECT_TRUE(f.Image2->isHidden());
    EXPECT_EQ(f.ScrollBox2->ClientWidth(), 50);
    EXPECT_TRUE(f.ScrollBox2->Controls().isEmpty());
    EXPECT_EQ(f.font().pixelSize(), 11);
    // Tab goes Button1, Button2, RxSlider1.
    auto nextTabStop = [](QWidget* w) {
        // The loop skips widgets that take no tab focus and widgets hidden within the window, so
        // only real tab stops count.
        do w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(w->window()));
        return w;
    };
    EXPECT_EQ(nextTabStop(f.Button1), f.Button2);
    EXPECT_EQ(nextTabStop(f.Button2), f.RxSlider1);
    // This check wraps back to Button1, so the chain forms a closed cycle with no other visible
    // tab stop between the three.
    EXPECT_EQ(nextTabStop(f.RxSlider1), f.Button1);
}

TEST(MainWindow, ShrinkingKeepsThePanelHeightsAndTheMinimumSize) {
    ShownForm s;
    TForm1& f = *s.f;
    // At 300 by 200 only the middle panel shrinks. Panel1 starts at 200 - 31 = 169. Panel3 gets
    // 200 - 43 - 31 = 126 rows, and the boxes inside it get 124. ScrollBox2 keeps its 54 columns
    // at x 245, which leaves ScrollBox1 with 244.
    f.resize(300, 200);
    EXPECT_EQ(f.Panel2->height(), 43);
    EXPECT_EQ(f.Panel1->geometry(), QRect(0, 169, 300, 31));
    EXPECT_EQ(f.ScrollBox1->geometry(), QRect(1, 1, 244, 124));
    EXPECT_EQ(f.ScrollBox2->geometry(), QRect(245, 1, 54, 124));
    EXPECT_EQ(f.minimumSize(), QSize(130, 50));
}

TEST(MainWindow, ContextMenuItemsHaveTheirCaptionsShortcutsAndStates) {
    ShownForm s;
    TForm1& f = *s.f;
    struct Row {
        QAction* a;
        const char* caption;
        const char* shortcut;
        bool enabled, checkable, checked;
    };
    // The rows must follow the menu's order, because the loop checks menu[i] against rows[i]. An
    // empty shortcut means the item has none, since PortableText of an empty sequence is empty.
    const Row rows[] = {
        {f.Load1, "&Load", "Ctrl+L", true, false, false},
        {f.Reload1, "&Reload", "Ctrl+R", false, false, false},
        {f.Save1, "&Save", "Ctrl+S", true, false, false},
        {f.Copy1, "&Copy", "Ctrl+C", true, false, false},
        {f.Paste1, "Paste", "Ctrl+V", true, false, false},
        {f.Keep1, "&Keep", "Ctrl+K", true, false, false},
        {f.Undo1, "&Undo", "Ctrl+U", true, false, false},
        {f.Stretch1, "S&tretch", "Ctrl+T", true, true, false},
        {f.Resize1, "R&esize", "Ctrl+E", false, false, false},
        {f.ShowThumbs1, "Show Thumbs", "", true, true, true},
        {f.DeleteThumbs1, "Delete Thumbs", "", true, false, false},
        {f.EXIT1, "EXIT", "", true, false, false},
    };
    const QList<QAction*> menu = f.RxPopupMenu1->actions();
    // Asserting the count first keeps menu[i] from indexing past a shorter list.
    ASSERT_EQ(menu.size(), 12);
    for (int i = 0; i < 12; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.caption);
        EXPECT_EQ(menu[i], r.a);
        EXPECT_EQ(r.a->text(), r.caption);
        EXPECT_EQ(r.a->shortcut().toString(QKeySequence::PortableText), r.shortcut);
        EXPECT_EQ(r.a->isEnabled(), r.enabled);
        EXPECT_EQ(r.a->isCheckable(), r.checkable);
        EXPECT_EQ(r.a->isChecked(), r.checked);
        EXPECT_TRUE(f.actions().contains(r.a));  // shortcuts work without opening the menu
    }
}

TEST(MainWindow, ShortcutsOfDisabledItemsDoNothingAndTicksFlipBeforeTheHandler) {
    ShownForm s;
    TForm1& f = *s.f;
    f.activateWindow();
    int reloads = 0;
    QObject::connect(f.Reload1, &QAction::triggered, [&] { ++reloads; });
    // Ctrl+R is Reload1's shortcut, and Reload1 starts disabled, so its triggered signal must not
    // fire.
    QTest::keyClick(&f, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(reloads, 0);
    bool tickSeen = false;
    // triggered passes the new checked state. ShowThumbs1 starts checked, so a handler that sees
    // false proves the tick flipped before the handler ran.
    QObject::connect(f.ShowThumbs1, &QAction::triggered, [&](bool checked) { tickSeen = !checked; });
    f.ShowThumbs1->trigger();
    EXPECT_TRUE(tickSeen);
    EXPECT_FALSE(f.ShowThumbs1->isChecked());
}

TEST(MainWindow, ExitClosesAndFreesTheWindow) {
    // QPointer nulls itself when the form is destroyed, so deletion can be checked without
    // touching a freed object.
    QPointer<TForm1> f = new TForm1;
    f->show();
    f->EXIT1->trigger();
    // The test expects deletion to arrive as a posted DeferredDelete event, so those events are
    // delivered before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.isNull());
}

TEST(WinXP, AFormHoldsExactlyOneAndOnlyFormsHoldIt) {
    TForm1 f;  // the form's own instance was made with it
    EXPECT_EQ(f.findChildren<TWinXP*>().size(), 1);
    try {
        // The constructor throws, so the second TWinXP never exists, and the count checked below
        // stays at 1.
        TWinXP second(&f);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Only one instance of TWinXP allowed on form");
    }
    EXPECT_EQ(f.findChildren<TWinXP*>().size(), 1);  // the failed one is not registered

    QWidget notAForm;
    // A plain widget owner and a null owner must both be refused with the same message.
    for (QObject* owner : {static_cast<QObject*>(&notAForm), static_cast<QObject*>(nullptr)}) {
        try {
            TWinXP misplaced(owner);
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Control parent must be a form!");
        }
    }
    EXPECT_TRUE(notAForm.findChildren<TWinXP*>().isEmpty());
}

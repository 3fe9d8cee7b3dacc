// What assistive technology is told about the window, read through Qt's
// accessibility interfaces as its AT-SPI bridge reads them.
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/PictureView.h"
#include "ui/StrengthSlider.h"
#include "ui/ThumbnailStrip.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Accessibility = ErrorFreeShownWindowTest;

QAccessibleInterface* interface(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// The objects `object` stands in `relation` to.
QList<QObject*> related(QObject* object, QAccessible::Relation relation) {
    QList<QObject*> related;
    // relations() yields pairs of the other interface and the relation flags. Only the object
    // behind each interface is kept, in the order Qt returns them.
    for (const auto& [other, how] : interface(object)->relations(relation)) related << other->object();
    return related;
}

TEST_F(Accessibility, TheWindowIsAWindowAndThePictureSaysWhatItShows) {
    EXPECT_EQ(interface(&window)->role(), QAccessible::Window);
    EXPECT_EQ(interface(&window)->text(QAccessible::Name), "Wobblegon ");

    // Before any install, the view's name reports that there is no picture.
    QAccessibleInterface* picture = interface(controls().pictureView);
    EXPECT_EQ(picture->role(), QAccessible::Canvas);
    EXPECT_EQ(picture->text(QAccessible::Name), "No picture");
    EXPECT_EQ(picture->text(QAccessible::Description), "Click to create distortion");
    EXPECT_TRUE(picture->state().focusable);
    install(patternBitmap(200, 150));
    // The name follows the installed size. fromUtf8 keeps the multiplication sign intact.
    EXPECT_EQ(picture->text(QAccessible::Name), QString::fromUtf8("Picture, 200 \u00D7 150 pixels"));
    window.model().startRubberBand(QPoint(10, 10));
    window.model().moveRubberBand(QPoint(41, 30));
    // The band runs from (10, 10) to (41, 30): 31 columns by 20 rows. The name changes to match
    // the crop with no new install.
    window.model().finishRubberBand(true);  // a crop: a picture of another size
    EXPECT_EQ(picture->text(QAccessible::Name), QString::fromUtf8("Picture, 31 \u00D7 20 pixels"));
}

TEST_F(Accessibility, TheSliderSaysWhatItDoesAndItsNumberLabelsIt) {
    QAccessibleInterface* slider = interface(controls().strengthSlider);
    EXPECT_EQ(slider->text(QAccessible::Name), "Change magnification");
    EXPECT_EQ(slider->text(QAccessible::Description), "Sets how strongly the lens magnifies");
    // Label and Labelled are the two directions of one relation, so the slider and its number are
    // checked from both ends.
    EXPECT_EQ(related(controls().strengthSlider, QAccessible::Label), QList<QObject*>{controls().strengthLabel});
    EXPECT_EQ(related(controls().strengthLabel, QAccessible::Labelled), QList<QObject*>{controls().strengthSlider});
    EXPECT_EQ(interface(controls().strengthLabel)->text(QAccessible::Name), "Magnification 35");
}

// Keep and Undo name the shortcuts of their actions as their Press's key, and
// a screen reader's Press does what a click does.
TEST_F(Accessibility, KeepAndUndoSayTheirShortcuts) {
    install(patternBitmap(64, 48));
    window.model().bulge(QPoint(20, 20), 35, QSize(64, 48));
    // The bulged picture is captured before any press, so the later checks can tell what Keep
    // stored and what Undo restores.
    const Bitmap bulged = workingPicture();
    const struct {
        QPushButton* button;
        const char* name;
        const char* shortcut;
    } buttons[] = {{controls().keepButton, "Keep", "Ctrl+K"}, {controls().undoButton, "Undo", "Ctrl+U"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        QAccessibleInterface* button = interface(b.button);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name), b.name);
        EXPECT_EQ(button->text(QAccessible::Accelerator), b.shortcut);
        EXPECT_TRUE(button->state().focusable);
        QAccessibleActionInterface* actions = button->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // The press action's key bindings must be exactly the one shortcut that the Accelerator
        // text names.
        EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList{b.shortcut});
    }

    interface(controls().keepButton)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    ASSERT_EQ(window.model().keptStates().size(), 1u);
    EXPECT_TRUE(window.model().keptStates()[0] == bulged);
    // A second bulge makes the working picture differ from the kept one, so the Undo press below
    // has something to undo.
    window.model().bulge(QPoint(40, 30), 35, QSize(64, 48));
    interface(controls().undoButton)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_TRUE(workingPicture() == bulged);
}

TEST_F(Accessibility, ThumbnailsArePressableFocusableButtons) {
    const Bitmap first = patternBitmap(64, 48);
    open(first);
    window.model().bulge(QPoint(20, 20), 35, QSize(64, 48));
    window.model().keep();
    const QList<QWidget*> thumbs = controls().thumbnailStrip->thumbnails();
    ASSERT_EQ(thumbs.size(), 2);

    QAccessibleInterface* thumb = interface(thumbs[0]);
    EXPECT_EQ(thumb->role(), QAccessible::Button);
    EXPECT_EQ(thumb->text(QAccessible::Name), "Kept state 1");
    EXPECT_EQ(interface(thumbs[1])->text(QAccessible::Name), "Kept state 2");
    EXPECT_TRUE(thumb->state().focusable);
    QAccessibleActionInterface* actions = thumb->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // Pressed, it restores its state as a click does, from the event loop.
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Right after the press, the working picture is still the bulged one. This shows the restore
    // has not yet run synchronously.
    EXPECT_FALSE(workingPicture() == first);
    settle();
    EXPECT_TRUE(workingPicture() == first);

    // The window is activated first, so setFocusAction can move the application's focus widget to
    // the thumbnail.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(QApplication::focusWidget(), thumbs[0]);
    EXPECT_TRUE(thumb->state().focused);
}

}  // namespace

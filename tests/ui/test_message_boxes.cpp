// Message boxes as Qt shows them: they belong to the main window (transient
// for it), sit in the middle of the screen and are application-modal.
#include "support/TestClipboard.h"
#include "ui/MainWindow.h"
#include "ui/Prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct ShownBox {
    QWidget* parent = nullptr;
    QWindow* transientParent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    QRect geometry;
};

// What the message box that `show` brings up looks like; the box is closed.
ShownBox whenShown(const std::function<void()>& show) {
    ShownBox shown;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer.stop();
            shown = {box->parentWidget(),   box->windowHandle()->transientParent(),
                     box->windowModality(), box->icon(),
                     box->windowTitle(),    box->text(),
                     box->geometry()};
            box->accept();
        }
    });
    timer.start(5);
    show();
    return shown;
}

TEST(MessageBoxes, BelongToTheMainWindowAndSitInTheMiddleOfTheScreen) {
    QtPrompts qt;
    MainWindow window(qt, testClipboard());
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Off the middle of the screen, so that a box centred over the window
    // would be seen to be elsewhere.
    const QRect screen = window.screen()->availableGeometry();
    ASSERT_GT((screen.center() - window.frameGeometry().center()).manhattanLength(), 50);

    struct Case {
        const char* what;
        std::function<void(const QString&)> show;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {"message", [&](const QString& text) { qt.showMessage(text); }, QMessageBox::NoIcon},
        {"error", [&](const QString& text) { qt.showError(text); }, QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = QStringLiteral("Cannot open file /tmp/gone.bmp");
        const ShownBox box = whenShown([&] { c.show(text); });
        EXPECT_EQ(box.parent, &window);
        EXPECT_EQ(box.transientParent, window.windowHandle());
        EXPECT_EQ(box.modality, Qt::ApplicationModal);
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.title, kApplicationTitle);
        EXPECT_EQ(box.text, text);
        // Without a window manager there is no frame: the box itself is centred.
        EXPECT_LE((box.geometry.center() - screen.center()).manhattanLength(), 1)
            << box.geometry.x() << "," << box.geometry.y() << " in " << screen.width() << "x" << screen.height();
    }
}

}  // namespace

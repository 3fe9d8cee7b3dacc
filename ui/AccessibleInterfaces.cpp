#include "ui/AccessibleInterfaces.h"

#include "ui/Thumbnail.h"

#include <QAccessibleWidget>

namespace {

// A thumbnail: a button that restores its kept state, and takes the focus.
class ThumbnailAccessible : public QAccessibleWidget {
public:
    explicit ThumbnailAccessible(Thumbnail* thumbnail) : QAccessibleWidget(thumbnail, QAccessible::Button) {}

    QStringList actionNames() const override {
        if (!widget()->isEnabled()) return {};
        return {pressAction(), setFocusAction()};
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction()) return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
    void doAction(const QString& action) override {
        if (!widget()->isEnabled()) return;
        // The click runs from the event loop, as a real one does: the screen
        // reader has its answer at once, whatever the restore then shows.
        if (action == pressAction())
            QMetaObject::invokeMethod(static_cast<Thumbnail*>(widget()), &Thumbnail::click, Qt::QueuedConnection);
        else if (action == setFocusAction())
            widget()->setFocus(Qt::OtherFocusReason);
    }
};

QAccessibleInterface* windowInterfaces(const QString& className, QObject* object) {
    // Qt asks with each class name from the object's own up to QObject: the
    // first answer is the object's own class.
    if (className == QLatin1String("MainWindow"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (className == QLatin1String("PictureView"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Canvas);
    if (className == QLatin1String("Thumbnail")) return new ThumbnailAccessible(static_cast<Thumbnail*>(object));
    return nullptr;
}

}  // namespace

void installAccessibleInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(&windowInterfaces);
        return true;
    }();
    (void)installed;
}

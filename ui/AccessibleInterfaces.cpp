#include "ui/AccessibleInterfaces.h"

#include "ui/Thumbnail.h"

#include <QAbstractButton>
#include <QAccessibleWidget>

#include <utility>

namespace {

// Where a button keeps the shortcut it announces.
constexpr char kAnnouncedShortcut[] = "announcedShortcut";

// A widget that works as a button: a screen reader can press it, with the key
// that does the same, and give it the focus.
class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QStringList actionNames() const override {
        if (!widget()->isEnabled()) return {};
        return {pressAction(), setFocusAction()};
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction()) return {pressKey()};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
    void doAction(const QString& action) override {
        if (!widget()->isEnabled()) return;
        if (action == pressAction())
            press();
        else if (action == setFocusAction())
            widget()->setFocus(Qt::OtherFocusReason);
    }

protected:
    virtual QString pressKey() const = 0;
    // Presses the widget from the event loop, as a real click comes: the
    // screen reader has its answer at once, whatever the press then shows.
    virtual void press() = 0;
};

// A thumbnail: a button that restores its kept state, and takes the focus.
class ThumbnailAccessible : public PressableAccessible {
public:
    explicit ThumbnailAccessible(Thumbnail* thumbnail) : PressableAccessible(thumbnail) {}

protected:
    QString pressKey() const override { return QStringLiteral("Space"); }
    void press() override {
        QMetaObject::invokeMethod(static_cast<Thumbnail*>(widget()), &Thumbnail::click, Qt::QueuedConnection);
    }
};

// A push button that announces the shortcut of the action it stands for.
class ShortcutButtonAccessible : public PressableAccessible {
public:
    explicit ShortcutButtonAccessible(QAbstractButton* button) : PressableAccessible(button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Accelerator) return pressKey();
        QString text = QAccessibleWidget::text(t);
        // Without a name of its own, its caption without the mnemonic's mark.
        if (t == QAccessible::Name && text.isEmpty()) text = QString(button()->text()).remove(QLatin1Char('&'));
        return text;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        return state;
    }

protected:
    QString pressKey() const override {
        return button()->property(kAnnouncedShortcut).value<QKeySequence>().toString();
    }
    void press() override { QMetaObject::invokeMethod(button(), &QAbstractButton::click, Qt::QueuedConnection); }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* windowInterfaces(const QString& className, QObject* object) {
    // Qt asks with each class name from the object's own up to QObject: the
    // first answer is the object's own class.
    if (className == QLatin1String("MainWindow"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (className == QLatin1String("PictureView"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Canvas);
    if (className == QLatin1String("Thumbnail")) return new ThumbnailAccessible(static_cast<Thumbnail*>(object));
    if (auto* button = qobject_cast<QAbstractButton*>(object); button && button->property(kAnnouncedShortcut).isValid())
        return new ShortcutButtonAccessible(button);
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

void announceShortcut(QAbstractButton& button, const QKeySequence& shortcut) {
    installAccessibleInterfaces();
    button.setProperty(kAnnouncedShortcut, QVariant::fromValue(shortcut));
    // Qt describes a button as soon as it has a caption, before it announced
    // anything: that description is forgotten, so the next one comes from here.
    QAccessibleInterface* described = QAccessible::queryAccessibleInterface(&button);
    if (described && !dynamic_cast<ShortcutButtonAccessible*>(described))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(described));
}

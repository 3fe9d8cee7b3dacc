#include "ui/Prompts.h"

#include "ui/FileDialogSettings.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace {

bool runFileDialog(FileDialogSettings& settings, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(QApplication::activeWindow());
    // Qt's own dialog behaves the same on every desktop (and under test).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    // A typed name need not exist: a missing file is reported when it is read.
    // Saving over a file asks first (the dialog's default): "No" goes back to
    // the dialog, where Cancel ends the save without writing anything.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(settings.nameFilters());
    if (settings.filterIndex >= 1 && settings.filterIndex <= dialog.nameFilters().size())
        dialog.selectNameFilter(dialog.nameFilters().at(settings.filterIndex - 1));
    dialog.setDefaultSuffix(settings.defaultSuffix);
    if (!settings.fileName.isEmpty()) {
        const QFileInfo proposal(settings.fileName);
        dialog.setDirectory(proposal.absolutePath());
        dialog.selectFile(proposal.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    settings.fileName = dialog.selectedFiles().constFirst();
    settings.filterIndex = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

// The window message boxes belong to: the active window when it is a plain
// top-level window, else the first one shown (dialogs, menus and tool windows
// are not plain windows).
QWidget* mainWindowOfTheApplication() {
    const auto isMainWindow = [](const QWidget* w) { return w && w->isVisible() && w->windowType() == Qt::Window; };
    if (QWidget* active = QApplication::activeWindow(); isMainWindow(active)) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isMainWindow(w)) return w;
    return nullptr;
}

// A message box that belongs to the main window (transient for it: no taskbar
// entry and no minimise button of its own), centred on the screen and
// application-modal.
class WindowMessageBox : public QMessageBox {
public:
    WindowMessageBox(Icon icon, const QString& text)
        : QMessageBox(icon, kApplicationTitle, text, QMessageBox::Ok, mainWindowOfTheApplication()) {
        setWindowModality(Qt::ApplicationModal);
    }

protected:
    void showEvent(QShowEvent* event) override {
        // Qt would centre the box over its owner: it goes to the middle of
        // the screen instead, unless it was placed already.
        const bool placing = !event->spontaneous() && !testAttribute(Qt::WA_Moved);
        QMessageBox::showEvent(event);
        if (placing) {
            centreOnScreen();
            setAttribute(Qt::WA_Moved, false);  // not a position of the user's
        }
    }

private:
    void centreOnScreen() {
        const QWidget* owner = parentWidget();
        const QScreen* screen = owner ? owner->screen() : this->screen();
        if (!screen) return;
        // The window manager's frame is not known before the box is shown:
        // it is taken to be as wide as the owner's.
        QMargins frame;
        if (owner) {
            const QRect inner = owner->geometry(), outer = owner->frameGeometry();
            frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        }
        const QRect available = screen->availableGeometry();
        QRect placed = rect().marginsAdded(frame);
        placed.moveCenter(available.center());
        // A box larger than the screen shows its top-left corner.
        move(std::max(placed.left(), available.left()), std::max(placed.top(), available.top()));
    }
};

}  // namespace

bool QtPrompts::askOpenFileName(FileDialogSettings& dialog) { return runFileDialog(dialog, QFileDialog::AcceptOpen); }

bool QtPrompts::askSaveFileName(FileDialogSettings& dialog) { return runFileDialog(dialog, QFileDialog::AcceptSave); }

void QtPrompts::showMessage(const QString& text) {
    WindowMessageBox box(QMessageBox::NoIcon, text);
    box.exec();
}

void QtPrompts::showError(const QString& text) {
    WindowMessageBox box(QMessageBox::Critical, text);
    box.exec();
}

void QtPrompts::beep() { QApplication::beep(); }

#include "ui/Prompts.h"

#include "ui/FileDialogSettings.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

bool RunFileDialog(FileDialogSettings& settings, QFileDialog::AcceptMode mode) {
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

class QtPrompts : public Prompts {
public:
    bool AskOpenFileName(FileDialogSettings& dialog) override { return RunFileDialog(dialog, QFileDialog::AcceptOpen); }
    bool AskSaveFileName(FileDialogSettings& dialog) override { return RunFileDialog(dialog, QFileDialog::AcceptSave); }

    void ShowMessage(const QString& text) override {
        // Without a parent the box is centred on the screen.
        QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok);
        box.exec();
    }

    void ShowError(const QString& text) override {
        QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }

    void Beep() override { QApplication::beep(); }
};

Prompts* installed = nullptr;

}  // namespace

Prompts& Prompts::Current() {
    static QtPrompts qtPrompts;
    return installed ? *installed : qtPrompts;
}

void Prompts::Install(Prompts* prompts) { installed = prompts; }

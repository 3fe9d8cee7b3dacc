/*
 * Implements the prompt seam with Qt: file dialogs filled from a TFileDialog's settings and
 * written back to them, and message and error boxes titled with the application's title.
 * Prompts::Current answers the prompts set by Install when there are any, otherwise a built-in Qt
 * implementation; Install with nullptr returns to the Qt one. The installed pointer is not owned
 * here.
 */
#include "platform/Prompts.h"

#include "platform/Application.h"
#include "platform/TFileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

bool RunFileDialog(TFileDialog& settings, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(QApplication::activeWindow());
    // Qt's own dialog behaves the same on every desktop (and under test).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    // A typed name need not exist: a missing file is reported when it is read.
    dialog.setFileMode(QFileDialog::AnyFile);
    // The save dialog asks nothing before replacing an existing file.
    if (mode == QFileDialog::AcceptSave) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(settings.QtNameFilters());
    // An index out of range leaves Qt's default filter selected.
    if (settings.FilterIndex >= 1 && settings.FilterIndex <= dialog.nameFilters().size())
        dialog.selectNameFilter(dialog.nameFilters().at(settings.FilterIndex - 1));
    dialog.setDefaultSuffix(settings.DefaultExt);
    if (!settings.FileName.isEmpty()) {
        const QFileInfo proposal(settings.FileName);
        // The proposed name's folder opens with its file name preselected; a relative name is
        // taken against the current directory.
        dialog.setDirectory(proposal.absolutePath());
        dialog.selectFile(proposal.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    settings.FileName = dialog.selectedFiles().constFirst();
    // Stored 1-based again; a selected filter not found in the list gives 0.
    settings.FilterIndex = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

class QtPrompts : public Prompts {
public:
    bool ExecuteOpenDialog(TOpenDialog& dialog) override { return RunFileDialog(dialog, QFileDialog::AcceptOpen); }
    bool ExecuteSaveDialog(TSaveDialog& dialog) override { return RunFileDialog(dialog, QFileDialog::AcceptSave); }

    void ShowMessage(const QString& text) override {
        // Without a parent the box is centred on the screen.
        QMessageBox box(QMessageBox::NoIcon, Application::kTitle, text, QMessageBox::Ok);
        box.exec();
    }

    void ShowError(const QString& text) override {
        // Unlike the message box, the error box has the active window as its parent.
        QMessageBox box(QMessageBox::Critical, Application::kTitle, text, QMessageBox::Ok,
                        QApplication::activeWindow());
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

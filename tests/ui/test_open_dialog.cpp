// The open dialog as Qt shows it: its filters, the first one selected, and a
// typed name that does not exist accepted so that the load can report it.
#include "support/ModalDialogs.h"
#include "support/TestClipboard.h"
#include "ui/MainWindow.h"
#include "ui/Prompts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QStringList kOpenFilters = {QStringLiteral("Graphic Files (*.bmp *.jpg)"), QStringLiteral("Bitmap (*.bmp)"),
                                  QStringLiteral("JPEG (*.jpg)")};

// Shows Qt's own open dialog with the window's settings, as Load does.
bool askOpenFileName(MainWindow& window) { return window.prompts().askOpenFileName(window.openDialog()); }

TEST(OpenDialog, ShowsThreeFiltersWithTheFirstSelected) {
    QtPrompts qt;
    MainWindow window(qt, testClipboard());
    QStringList filters;
    QString selected;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    whenFileDialogShows([&](QFileDialog& d) {
        filters = d.nameFilters();
        selected = d.selectedNameFilter();
        mode = d.acceptMode();
        d.reject();
    });
    EXPECT_FALSE(askOpenFileName(window));
    EXPECT_EQ(filters, kOpenFilters);
    EXPECT_EQ(selected, kOpenFilters.first());
    EXPECT_EQ(mode, QFileDialog::AcceptOpen);
    EXPECT_TRUE(window.openDialog().fileName.isEmpty());
}

TEST(OpenDialog, ATypedNameThatDoesNotExistIsAcceptedAndRecorded) {
    QtPrompts qt;
    MainWindow window(qt, testClipboard());
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("not-there.jpeg"));
    whenFileDialogShows([&](QFileDialog& d) {
        d.selectFile(missing);
        static_cast<QDialog&>(d).accept();  // as the Open button does
    });
    ASSERT_TRUE(askOpenFileName(window));
    EXPECT_EQ(window.openDialog().fileName, missing);

    // Cancelling later keeps the name.
    whenFileDialogShows([](QFileDialog& d) { d.reject(); });
    EXPECT_FALSE(askOpenFileName(window));
    EXPECT_EQ(window.openDialog().fileName, missing);
}

}  // namespace

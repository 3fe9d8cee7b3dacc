// The open dialog as Qt shows it: its filters, the first one selected, and a
// typed name that does not exist accepted so that the load can report it.
#include "app/TForm1.h"
#include "support/ModalDialogs.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QStringList kOpenFilters = {QStringLiteral("Graphic Files (*.bmp *.jpg)"), QStringLiteral("Bitmap (*.bmp)"),
                                  QStringLiteral("JPEG (*.jpg)")};

TEST(OpenDialog, ShowsThreeFiltersWithTheFirstSelected) {
    TForm1 form;
    QStringList filters;
    QString selected;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    WhenFileDialogShows([&](QFileDialog& d) {
        filters = d.nameFilters();
        selected = d.selectedNameFilter();
        mode = d.acceptMode();
        d.reject();
    });
    EXPECT_FALSE(form.od.Execute());
    EXPECT_EQ(filters, kOpenFilters);
    EXPECT_EQ(selected, kOpenFilters.first());
    EXPECT_EQ(mode, QFileDialog::AcceptOpen);
    EXPECT_TRUE(form.od.FileName.isEmpty());
}

TEST(OpenDialog, ATypedNameThatDoesNotExistIsAcceptedAndRecorded) {
    TForm1 form;
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("not-there.jpeg"));
    WhenFileDialogShows([&](QFileDialog& d) {
        d.selectFile(missing);
        static_cast<QDialog&>(d).accept();  // as the Open button does
    });
    ASSERT_TRUE(form.od.Execute());
    EXPECT_EQ(form.od.FileName, missing);

    // Cancelling later keeps the name.
    WhenFileDialogShows([](QFileDialog& d) { d.reject(); });
    EXPECT_FALSE(form.od.Execute());
    EXPECT_EQ(form.od.FileName, missing);
}

}  // namespace

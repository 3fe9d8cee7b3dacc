// The save dialog as Qt shows it: its filters, the proposal in its folder,
// ".bmp" added to a name typed without an extension, and no overwrite question.
#include "app/TForm1.h"
#include "support/ModalDialogs.h"
#include "support/PictureFiles.h"

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(SaveDialog, ProposesTheNameInItsFolderUnderTwoFilters) {
    TForm1 form;
    QTemporaryDir dir;
    form.sd.FileName = dir.filePath(QStringLiteral("holiday"));
    QStringList filters, files;
    QString selected, directory;
    WhenFileDialogShows([&](QFileDialog& d) {
        filters = d.nameFilters();
        selected = d.selectedNameFilter();
        directory = d.directory().absolutePath();
        files = d.selectedFiles();
        d.reject();
    });
    EXPECT_FALSE(form.sd.Execute());
    EXPECT_EQ(filters, QStringList({QStringLiteral("Bitmap (*.bmp)"), QStringLiteral("JPEG (*.jpg)")}));
    EXPECT_EQ(selected, QStringLiteral("Bitmap (*.bmp)"));
    EXPECT_EQ(directory, QDir(dir.path()).absolutePath());
    // The name field holds "holiday"; confirmed as it stands it gets ".bmp".
    EXPECT_EQ(files, QStringList{dir.filePath(QStringLiteral("holiday.bmp"))});
}

TEST(SaveDialog, AddsBmpToABareNameAndReplacesAFileWithoutAsking) {
    TForm1 form;
    QTemporaryDir dir;
    PutFile(dir.filePath(QStringLiteral("taken.jpg")), "old");
    const std::pair<QString, QString> cases[] = {
        {dir.filePath(QStringLiteral("bare")), dir.filePath(QStringLiteral("bare.bmp"))},
        {dir.filePath(QStringLiteral("taken.jpg")), dir.filePath(QStringLiteral("taken.jpg"))},
    };
    for (const auto& [typed, chosen] : cases) {
        SCOPED_TRACE(typed.toStdString());
        auto asked = std::make_shared<bool>(false);
        WhenFileDialogShows([typed = typed, asked](QFileDialog& d) {
            d.selectFile(typed);
            // An overwrite question would run its own loop inside accept():
            // answer it "No" and note that it was asked.
            QTimer::singleShot(100, [asked] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    *asked = true;
                    box->reject();
                }
            });
            static_cast<QDialog&>(d).accept();  // as the Save button does
            if (d.isVisible()) d.reject();
        });
        ASSERT_TRUE(form.sd.Execute());
        EXPECT_EQ(form.sd.FileName, chosen);
        EXPECT_FALSE(*asked);
    }
}

}  // namespace

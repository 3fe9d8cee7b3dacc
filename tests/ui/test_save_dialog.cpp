// The save dialog as Qt shows it: its filters, the proposal in its folder,
// ".bmp" added to a name typed without an extension, and no overwrite question.
#include "support/ModalDialogs.h"
#include "support/PictureFiles.h"
#include "support/Pictures.h"
#include "support/TestPrompts.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

// Qt's own save dialog, and every other prompt answered by the test.
class QtSaveDialogPrompts : public TestPrompts {
public:
    explicit QtSaveDialogPrompts(Prompts& qt) : qt_(qt) {}
    bool AskSaveFileName(FileDialogSettings& dialog) override { return qt_.AskSaveFileName(dialog); }

private:
    Prompts& qt_;
};

class SaveDialog : public ::testing::Test {
protected:
    SaveDialog() { window.model().install(PatternBitmap(6, 5)); }

    QString Path(const QString& name) const { return dir.filePath(name); }

    Prompts& qt = Prompts::Current();  // nothing installed yet: Qt's dialogs
    QtSaveDialogPrompts prompts{qt};
    QTemporaryDir dir;
    MainWindow window;
};

TEST_F(SaveDialog, ProposesTheNameInItsFolderUnderTwoFilters) {
    // Save proposes the opened file without its extension.
    window.openDialog().fileName = Path(QStringLiteral("holiday.jpg"));
    QStringList filters, files;
    QString selected, directory;
    WhenFileDialogShows([&](QFileDialog& d) {
        filters = d.nameFilters();
        selected = d.selectedNameFilter();
        directory = d.directory().absolutePath();
        files = d.selectedFiles();
        d.reject();
    });
    window.controls().saveAction->trigger();
    EXPECT_EQ(filters, QStringList({QStringLiteral("Bitmap (*.bmp)"), QStringLiteral("JPEG (*.jpg)")}));
    EXPECT_EQ(selected, QStringLiteral("Bitmap (*.bmp)"));
    EXPECT_EQ(directory, QDir(dir.path()).absolutePath());
    // The name field holds "holiday"; confirmed as it stands it gets ".bmp".
    EXPECT_EQ(files, QStringList{Path(QStringLiteral("holiday.bmp"))});
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(SaveDialog, AddsBmpToABareNameAndReplacesAFileWithoutAsking) {
    PutFile(Path(QStringLiteral("taken.jpg")), "old");
    struct Case {
        QString typed, written;
        QByteArray start;
    };
    const Case cases[] = {
        {Path(QStringLiteral("bare")), Path(QStringLiteral("bare.bmp")), "BM"},
        {Path(QStringLiteral("taken.jpg")), Path(QStringLiteral("taken.jpg")), "\xFF\xD8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto asked = std::make_shared<bool>(false);
        WhenFileDialogShows([typed = c.typed, asked](QFileDialog& d) {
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
        window.controls().saveAction->trigger();
        EXPECT_TRUE(FileBytes(c.written).startsWith(c.start));
        EXPECT_FALSE(*asked);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"bare.bmp", "taken.jpg"}));
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace

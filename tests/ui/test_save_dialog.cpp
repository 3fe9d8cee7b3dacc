// The save dialog as Qt shows it: its filters, the proposal in its folder,
// ".bmp" added to a name typed without an extension, and Qt's question before
// a file is replaced.
#include "support/ModalDialogs.h"
#include "support/PictureFiles.h"
#include "support/Pictures.h"
#include "support/TestClipboard.h"
#include "support/TestPrompts.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

// Qt's own save dialog, and every other prompt answered by the test.
class QtSaveDialogPrompts : public TestPrompts {
public:
    explicit QtSaveDialogPrompts(Prompts& qt) : qt_(qt) {}
    bool askSaveFileName(FileDialogSettings& dialog) override { return qt_.askSaveFileName(dialog); }

private:
    Prompts& qt_;
};

class SaveDialog : public ::testing::Test {
protected:
    SaveDialog() { window.model().install(patternBitmap(6, 5)); }

    QString path(const QString& name) const { return dir.filePath(name); }

    QtPrompts qt;
    QtSaveDialogPrompts prompts{qt};
    QTemporaryDir dir;
    MainWindow window{prompts, testClipboard()};
};

TEST_F(SaveDialog, ProposesTheNameInItsFolderUnderTwoFilters) {
    // Save proposes the opened file without its extension.
    window.openDialog().fileName = path(QStringLiteral("holiday.jpg"));
    QStringList filters, files;
    QString selected, directory;
    whenFileDialogShows([&](QFileDialog& d) {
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
    EXPECT_EQ(files, QStringList{path(QStringLiteral("holiday.bmp"))});
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(SaveDialog, AddsBmpToABareNameAndAsksBeforeReplacingAFile) {
    const QByteArray old("old");
    putFile(path(QStringLiteral("taken.jpg")), old);
    putFile(path(QStringLiteral("taken.bmp")), old);
    enum class Answer { None, No, Yes };
    struct Case {
        QString typed, written;
        Answer answer;
        QByteArray start;  // of the file afterwards
    };
    // "No" goes back to the dialog, which the test then cancels.
    const Case cases[] = {
        {path(QStringLiteral("bare")), path(QStringLiteral("bare.bmp")), Answer::None, "BM"},
        {path(QStringLiteral("taken.jpg")), path(QStringLiteral("taken.jpg")), Answer::No, old},
        {path(QStringLiteral("taken")), path(QStringLiteral("taken.bmp")), Answer::No, old},
        {path(QStringLiteral("taken.jpg")), path(QStringLiteral("taken.jpg")), Answer::Yes, "\xFF\xD8"},
        {path(QStringLiteral("taken")), path(QStringLiteral("taken.bmp")), Answer::Yes, "BM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        auto question = std::make_shared<QString>();
        whenFileDialogShows([typed = c.typed, answer = c.answer, question](QFileDialog& d) {
            d.selectFile(typed);
            // The question runs its own loop inside accept(): answered from a
            // timer that goes with this dialog.
            auto* answering = new QTimer(&d);
            QObject::connect(answering, &QTimer::timeout, [answering, answer, question] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    answering->stop();
                    *question = box->text();
                    box->button(answer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No)->click();
                }
            });
            answering->start(5);
            static_cast<QDialog&>(d).accept();  // as the Save button does
            if (d.isVisible()) d.reject();
        });
        window.controls().saveAction->trigger();
        EXPECT_TRUE(fileBytes(c.written).startsWith(c.start));
        if (c.answer == Answer::No) {
            EXPECT_EQ(fileBytes(c.written), old);
        }
        // Qt's own question, naming the file as it would be written.
        const QString expected = c.answer == Answer::None
            ? QString()
            : QFileInfo(c.written).fileName() + QStringLiteral(" already exists.\nDo you want to replace it?");
        EXPECT_EQ(*question, expected);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"bare.bmp", "taken.bmp", "taken.jpg"}));
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace

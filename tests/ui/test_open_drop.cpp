// Files dropped on the main window: which drops open a file, which are ignored
// without a sign, and what a failure inside the drop gives.
#include "imaging/Error.h"
#include "imaging/files/FileNames.h"
#include "imaging/platform/Platform.h"
#include "support/PictureFiles.h"
#include "support/Pictures.h"
#include "support/TestClipboard.h"
#include "support/TestPrompts.h"
#include "support/WindowFixture.h"
#include "ui/FileDropTarget.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// Each drop test starts from the 5 × 5 picture on screen and three kept states, so the outcome
// shows in two numbers: a drop that opens a file leaves one kept state and a new picture, while an
// ignored drop leaves three kept states and onScreen.
class DropTest : public WindowTest {
protected:
    // Holds every file and folder the tests drop; it goes away with the fixture.
    QTemporaryDir dir;
    // The picture every ignored or failed drop must leave in place.
    const Bitmap onScreen = patternBitmap(5, 5);

    void SetUp() override {
        // A picture on screen with a strip of three thumbnails.
        install(onScreen);
        // Three presses of Keep give the three kept states that later checks count.
        for (int i = 0; i < 3; ++i) controls().keepAction->trigger();
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    // Writes the picture as 24-bit BMP bytes under the temporary folder and gives back the file
    // URL to drop.
    QUrl putBmp(const QString& name, const Bitmap& picture) {
        putFile(path(name), bmp24Bytes(picture));
        return url(name);
    }
    // A folder, whose name may end in .bmp, checks that a drop looks at what a path is and not
    // only at its extension.
    QUrl folderUrl(const QString& name) {
        QDir(dir.path()).mkdir(name);
        return url(name);
    }
};

// Only local files named .bmp or .jpg, in any case, can open, and the first such URL wins; folders
// and web addresses before it are passed over.
TEST_F(DropTest, FirstListedFileWithBmpOrJpgExtensionOpens) {
    const Bitmap a = patternBitmap(3, 4), b = patternBitmap(2, 2), c = patternBitmap(7, 1);
    const QUrl urlA = putBmp(QStringLiteral("a.bmp"), a);
    const QUrl urlB = putBmp(QStringLiteral("b.BMP"), b);
    const QUrl urlC = putBmp(QStringLiteral("c.bmp"), c);
    const QUrl folder = folderUrl(QStringLiteral("pictures.bmp"));
    // A real 6 × 4 JPEG under an upper-case extension, so the check covers both the case rule and
    // decoding.
    QFile::copy(testDataPath(QStringLiteral("io/orange_6x4.jpg")), path(QStringLiteral("photo.JPG")));

    struct Case {
        const char* what;
        QList<QUrl> urls;
        QSize opened;
    };
    // The three pattern pictures are 3 × 4, 2 × 2 and 7 × 1, so the opened size alone tells which
    // file was read.
    const Case cases[] = {
        {"three files: the first", {urlA, urlB, urlC}, QSize(3, 4)},
        {"upper-case .BMP", {urlB}, QSize(2, 2)},
        {"photo.JPG", {url(QStringLiteral("photo.JPG"))}, QSize(6, 4)},
        {"a folder, then a file", {folder, urlC}, QSize(7, 1)},
        {"a web address, then a file", {QUrl(QStringLiteral("https://example.org/x.bmp")), urlA}, QSize(3, 4)},
    };
    // All cases run on one window in turn; each opening leaves exactly one kept state, so the
    // count reads 1 after every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controls().dropTarget->drop(c.urls);
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(workingPicture().width(), c.opened.width());
        EXPECT_EQ(workingPicture().height(), c.opened.height());
        EXPECT_EQ(window.model().keptStates().size(), 1u);
        // Reload is off in the fixture, so seeing it on shows that this drop opened a file.
        EXPECT_TRUE(controls().reloadAction->isEnabled());
        // A drop is not a confirmed dialog.
        EXPECT_TRUE(window.openDialog().fileName.isEmpty());
    }
    EXPECT_EQ(prompts.beeps, 0);
}

// A drop whose first local file is not .bmp or .jpg opens nothing and gives no message, error or
// beep; .jpeg counts as another kind here, as does a file with no extension.
TEST_F(DropTest, OtherDropsAreIgnoredWithoutASign) {
    QFile::copy(testDataPath(QStringLiteral("io/orange_6x4.jpg")), path(QStringLiteral("photo.jpeg")));
    // These bytes are a valid BMP, so ignoring the file is decided by its name alone.
    putFile(path(QStringLiteral("noext")), bmp24Bytes(patternBitmap(2, 2)));
    // Never read: three bytes are enough, since only its name is judged.
    putFile(path(QStringLiteral("shot.png")), "png");
    const QUrl bmp = putBmp(QStringLiteral("second.bmp"), patternBitmap(2, 2));

    struct Case {
        const char* what;
        QList<QUrl> urls;
    };
    // Only the first local file is judged: a .png listed first stops the .bmp after it from
    // opening.
    const Case cases[] = {
        {"photo.jpeg", {url(QStringLiteral("photo.jpeg"))}},
        {"no extension", {url(QStringLiteral("noext"))}},
        {"another picture kind", {url(QStringLiteral("shot.png"))}},
        {"a .bmp that is not the first", {url(QStringLiteral("shot.png")), bmp}},
        {"folders only", {folderUrl(QStringLiteral("one")), folderUrl(QStringLiteral("two.bmp"))}},
        {"nothing local", {QUrl(QStringLiteral("https://example.org/x.bmp"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controls().dropTarget->drop(c.urls);
        EXPECT_EQ(workingPicture(), onScreen);
        // The three kept states from SetUp remain, so the ignored drop also left the strip alone.
        EXPECT_EQ(window.model().keptStates().size(), 3u);
        EXPECT_FALSE(controls().reloadAction->isEnabled());
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_EQ(prompts.beeps, 0);
}

// droppedFileName gives the name bytes a file URL encodes, percent escapes included, as a file
// name; it gives an empty name for another host, another scheme, no scheme, a relative path or an
// escaped NUL byte, while localhost in any case counts as local.
TEST(DroppedFileName, LocalFileUrlsGiveTheNameBytesOfTheirPercentEncoding) {
    struct Case {
        const char* what;
        QUrl url;
        QString name;  // empty: not a local file
    };
    // A name whose bytes are not valid UTF-8; fileNameFromBytes turns them into the QString the
    // file layer uses, and the last check gets the same bytes back from it.
    const QString latin1 = fileNameFromBytes("/tmp/\xE9t\xE9.bmp");
    const Case cases[] = {
        {"plain", QUrl(QStringLiteral("file:///tmp/a.bmp")), QStringLiteral("/tmp/a.bmp")},
        {"spaces", QUrl(QStringLiteral("file:///tmp/my%20pictures/a%20b.bmp")),
         QStringLiteral("/tmp/my pictures/a b.bmp")},
        {"Qt's own file URL", QUrl::fromLocalFile(QStringLiteral("/tmp/a #1%.bmp")), QStringLiteral("/tmp/a #1%.bmp")},
        {"UTF-8 bytes", QUrl(QStringLiteral("file:///tmp/%C3%A9t%C3%A9.bmp")),
         QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9.bmp")},
        {"unencoded Unicode", QUrl(QString::fromUtf8("file:///tmp/\xC3\xA9t\xC3\xA9.bmp")),
         QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9.bmp")},
        {"Latin-1 bytes", QUrl(QStringLiteral("file:///tmp/%E9t%E9.bmp")), latin1},
        {"localhost", QUrl(QStringLiteral("file://localhost/tmp/a.bmp")), QStringLiteral("/tmp/a.bmp")},
        {"LOCALHOST", QUrl(QStringLiteral("FILE://LOCALHOST/tmp/a.bmp")), QStringLiteral("/tmp/a.bmp")},
        {"one slash", QUrl(QStringLiteral("file:/tmp/a.bmp")), QStringLiteral("/tmp/a.bmp")},
        {"another host", QUrl(QStringLiteral("file://otherhost/tmp/a.bmp")), QString()},
        {"a web address", QUrl(QStringLiteral("https://example.org/tmp/a.bmp")), QString()},
        {"a network share", QUrl(QStringLiteral("smb://server/share/a.bmp")), QString()},
        {"no scheme", QUrl(QStringLiteral("/tmp/a.bmp")), QString()},
        {"a relative path", QUrl(QStringLiteral("file:a.bmp")), QString()},
        {"a NUL byte", QUrl(QStringLiteral("file:///tmp/a.bmp%00.jpg")), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(droppedFileName(c.url), c.name);
    }
    // The round trip from bytes to name and back keeps every byte.
    EXPECT_EQ(fileNameBytes(latin1), QByteArray("/tmp/\xE9t\xE9.bmp"));
}

// The file is created through fopen with raw name bytes, so Qt never has to spell the name;
// opening it shows that the URL's bytes reach the file system unchanged.
TEST_F(DropTest, AFileWhoseNameIsNotUtf8Opens) {
    if (kPortablePlatform) GTEST_SKIP() << "the plain platform layer opens files by Qt's names, all of them UTF-8";
    const Bitmap a = patternBitmap(3, 4);
    // The folder as bytes, followed by the bytes of the name.
    const QByteArray path = QFile::encodeName(dir.path()) + "/\xE9t\xE9.bmp";
    const QByteArray bytes = bmp24Bytes(a);
    std::FILE* file = std::fopen(path.constData(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file);
    std::fclose(file);

    // toPercentEncoding escapes every byte except unreserved ones and '/', so the URL carries the
    // name bytes as %XX escapes, which droppedFileName turns back into the same bytes.
    controls().dropTarget->drop({QUrl(QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/")))});
    ::unlink(path.constData());  // QTemporaryDir cannot name it either

    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(workingPicture(), a);
    // One kept state: the file was opened, not just accepted.
    EXPECT_EQ(window.model().keptStates().size(), 1u);
}

// A missing .bmp passes the name rule, so the load is tried; its failure gives the message "Cannot
// open file" with the path, no beep, and the picture and the three kept states stay.
TEST_F(DropTest, FailedLoadIsShownAndKeepsTheStrip) {
    const QString missing = path(QStringLiteral("gone.bmp"));
    controls().dropTarget->drop({QUrl::fromLocalFile(missing)});

    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Cannot open file ") + missing});
    EXPECT_EQ(prompts.beeps, 0);
    EXPECT_EQ(workingPicture(), onScreen);
    EXPECT_EQ(window.model().keptStates().size(), 3u);
    EXPECT_FALSE(controls().reloadAction->isEnabled());
}

// Prompts whose message box itself fails, so that an error escapes the open.
class FailingMessagePrompts : public TestPrompts {
public:
    // Throwing here makes reporting a failed load fail in turn, so an Error leaves the load
    // itself.
    void showMessage(const QString&) override { throw Error(ErrorKind::OutOfResources); }
};

// An error that escapes the open is turned by the drop into one beep and no error message; a bare
// window is enough, since the file does not exist.
TEST(DropErrors, AnErrorEscapingTheDropGivesTheBeepAndNothingElse) {
    FailingMessagePrompts prompts;
    MainWindow window(prompts, testClipboard());
    QTemporaryDir dir;
    window.controls().dropTarget->drop({QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.jpg")))});
    EXPECT_EQ(prompts.beeps, 1);
    EXPECT_TRUE(prompts.errors.isEmpty());
}

// Real drag events sent to the window: the drop is accepted as a copy at once, but the file opens,
// and filesDropped fires, only when the event loop runs again.
TEST_F(DropTest, ADropEventOnTheWindowOpensTheFileOnceAnswered) {
    const Bitmap a = patternBitmap(3, 4);
    QSignalSpy dropped(controls().dropTarget, &FileDropTarget::filesDropped);
    // The mime data must outlive both events, which hold only a pointer to it.
    auto data = std::make_unique<QMimeData>();
    data->setUrls({putBmp(QStringLiteral("a.bmp"), a)});

    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());

    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    // Opened after the drop has been answered, not inside it.
    EXPECT_EQ(workingPicture(), onScreen);
    EXPECT_TRUE(dropped.isEmpty());
    // Runs the opening that the drop left queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(workingPicture(), a);
    ASSERT_EQ(dropped.size(), 1);
    // The signal's first argument is the list of local names, here the single path written above.
    EXPECT_EQ(dropped.constFirst().constFirst().toStringList(), QStringList{dir.filePath(QStringLiteral("a.bmp"))});
}

// Whether a drag is let in follows the same rules that decide whether a drop opens a file: every
// enter is accepted, the move answers, and an accepted move asks for a copy even when a move was
// offered.
TEST_F(DropTest, DragsAreAcceptedOnlyWhereTheDropOpensAFile) {
    const QUrl bmp = putBmp(QStringLiteral("a.bmp"), patternBitmap(2, 2));
    // Drags read no bytes, so short placeholder contents are enough.
    putFile(path(QStringLiteral("photo.JPG")), "jpg");
    putFile(path(QStringLiteral("photo.jpeg")), "jpeg");
    putFile(path(QStringLiteral("shot.png")), "png");
    const QUrl web(QStringLiteral("https://example.org/a.bmp"));
    // A file URL naming a host other than this one, which droppedFileName turns into an empty
    // name.
    const QUrl otherHost(QStringLiteral("file://otherhost") + path(QStringLiteral("a.bmp")));
    struct Case {
        const char* what;
        QList<QUrl> urls;
        bool accepted;
    };
    const Case cases[] = {
        {"a .bmp", {bmp}, true},
        {"a .JPG", {url(QStringLiteral("photo.JPG"))}, true},
        {"a folder, then a .bmp", {folderUrl(QStringLiteral("pictures.bmp")), bmp}, true},
        {"a web address, then a .bmp", {web, bmp}, true},
        {"a .jpeg", {url(QStringLiteral("photo.jpeg"))}, false},
        {"a .png", {url(QStringLiteral("shot.png"))}, false},
        {"a .png, then a .bmp", {url(QStringLiteral("shot.png")), bmp}, false},
        {"folders only", {folderUrl(QStringLiteral("one"))}, false},
        {"a web address", {web}, false},
        {"a file on another host", {otherHost}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData data;
        data.setUrls(c.urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        // The enter lets every drag in; the move, which follows every enter,
        // gives the answer.
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(move.isAccepted(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        }
    }

    // Text with no URLs in it: nothing to open, so the move is refused.
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enterText);
    QDragMoveEvent moveText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &moveText);
    EXPECT_FALSE(moveText.isAccepted());
    // Dragging over the window opens nothing.
    EXPECT_EQ(workingPicture(), onScreen);
}

}  // namespace

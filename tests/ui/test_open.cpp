// Opening pictures through the Load dialog and Reload: the install around the
// load, the reader chosen by extension, the messages of a failed load and the
// state that a failure leaves alone.
#include "support/PictureFiles.h"
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/FileDropTarget.h"
#include "ui/PictureView.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <gtest/gtest.h>

#include <functional>
#include <jerror.h>
#include <jpeglib.h>

namespace {

// Every colour of the bitmap within `tolerance` of one colour.
::testing::AssertionResult allNear(const Bitmap& b, Bgr colour, int tolerance) {
    // Scans row by row and stops at the first pixel whose blue, green or red lies more than
    // `tolerance` from the target; the failure names that pixel and its three channels. With
    // kOrange and tolerance 3, a pixel of 43,120,230 passes and one of 44,120,230 fails. A bitmap
    // with no pixels passes.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const Bgr p = pixelAt(b, x, y);
            if (std::abs(p.b - colour.b) > tolerance || std::abs(p.g - colour.g) > tolerance ||
                std::abs(p.r - colour.r) > tolerance)
                return ::testing::AssertionFailure()
                    << "pixel (" << x << ", " << y << ") is " << int(p.b) << "," << int(p.g) << "," << int(p.r);
        }
    return ::testing::AssertionSuccess();
}

// The solid orange (red 230, green 120, blue 40) JPEG of the test data, 6 × 4.
constexpr Bgr kOrange{40, 120, 230};

// Each test gets a fresh temporary directory for its files and goes through the same prompts seam
// and controls as the window fixture, so Open, Reload and drops run exactly as a user would
// trigger them.
class OpenTest : public WindowTest {
protected:
    // QTemporaryDir deletes the directory and everything in it when the fixture is destroyed, so
    // no file outlives its test.
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Writing the same name again replaces the file, which is how ReloadFollowsTheFileAsItIsNow
    // changes a picture on disk under an open window.
    QString putBmp(const QString& name, const Bitmap& picture) {
        putFile(path(name), bmp24Bytes(picture));
        return path(name);
    }
    QString putOrangeJpeg(const QString& name) {
        // QFile::copy refuses to overwrite an existing file and its result is ignored here, so
        // each call must use a name not yet in the directory.
        QFile::copy(testDataPath(QStringLiteral("io/orange_6x4.jpg")), path(name));
        return path(name);
    }

    // The answer must be queued before Open is triggered, because the seam answers the file dialog
    // from this queue while the action runs.
    void load(const QString& name) {
        prompts.openAnswers.push_back(name);
        controls().openAction->trigger();
    }
    // A drop skips the dialog, so it leaves openDialog().fileName as it was; the Reload tests
    // below depend on that.
    void drop(const QString& name) { controls().dropTarget->drop({QUrl::fromLocalFile(name)}); }
    QSize viewSize() const { return controls().pictureView->size(); }
    // Cast to int so the counts compare with int literals in EXPECT_EQ.
    int keptStateCount() const { return static_cast<int>(window.model().keptStates().size()); }
};

TEST_F(OpenTest, BmpBecomesWorkingAndKeptPictureAtItsOwnSize) {
    const Bitmap pattern = patternBitmap(7, 5);
    const QString name = putBmp(QStringLiteral("pattern.bmp"), pattern);
    // A bulge on an earlier picture leaves its centre behind.
    install(patternBitmap(10, 10));
    // The bulge centre is checked after the load to show that opening a file does not reset it.
    window.model().bulge(QPoint(3, 4), 20, QSize(10, 10));

    load(name);

    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(workingPicture(), pattern);
    EXPECT_EQ(keptPicture(), pattern);
    EXPECT_EQ(viewSize(), QSize(7, 5));
    EXPECT_TRUE(controls().reloadAction->isEnabled());
    EXPECT_EQ(window.openDialog().fileName, name);
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(3, 4));
    // Loading starts the strip afresh: the single kept state is the loaded picture and no earlier
    // state remains.
    ASSERT_EQ(keptStateCount(), 1);
    EXPECT_EQ(window.model().keptStates()[0], pattern);
}

TEST_F(OpenTest, ReaderFollowsTheExtensionWithoutRegardToCase) {
    // Each name is distinct, so every copy succeeds; the case mix checks that the extension is
    // matched without regard to case.
    for (const char* jpegName : {"photo.JPG", "photo.jpeg", "photo.Jpg", "shot.JPEG"}) {
        SCOPED_TRACE(jpegName);
        load(putOrangeJpeg(QString::fromUtf8(jpegName)));
        ASSERT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
        const Bitmap& working = workingPicture();
        ASSERT_EQ(working.width(), 6);
        ASSERT_EQ(working.height(), 4);
        // JPEG is lossy, so the decoded colour is compared within 3 per channel rather than
        // exactly.
        EXPECT_TRUE(allNear(working, kOrange, 3));
        EXPECT_EQ(keptPicture(), working);
    }
    const Bitmap pattern = patternBitmap(3, 2);
    load(putBmp(QStringLiteral("upper.BMP"), pattern));
    EXPECT_EQ(workingPicture(), pattern);

    // The content does not choose the reader: the extension does.
    QFile::copy(testDataPath(QStringLiteral("io/orange_6x4.jpg")), path(QStringLiteral("jpeg-inside.bmp")));
    load(path(QStringLiteral("jpeg-inside.bmp")));
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Bitmap image is not valid")});
}

TEST_F(OpenTest, OtherBitDepthsOpenAsTheSamePictureIn24Bits) {
    const QString suite = QStringLiteral(WOBBLEGON_BMP_SUITE "/");
    if (!QFile::exists(suite + QStringLiteral("g/pal8.bmp")))
        GTEST_SKIP() << "BMP suite not present at " << suite.toStdString() << " (see WOBBLEGON_BMP_SUITE_DIR)";
    // The top-down palette file is compared with the same rendering as the bottom-up one, so row
    // order must not change the result; the 32-bit file is expected to match the 24-bit rendering.
    const std::pair<const char*, const char*> cases[] = {
        {"g/pal4.bmp", "expected/pal4.png"},
        {"g/pal8.bmp", "expected/pal8.png"},
        {"g/pal8topdown.bmp", "expected/pal8.png"},
        {"g/rgb32.bmp", "expected/rgb24.png"},
    };
    for (const auto& [file, rendering] : cases) {
        SCOPED_TRACE(file);
        load(suite + QString::fromUtf8(file));
        ASSERT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
        // Converted to RGB32 so that pixel() gives a QRgb whose channels are reordered into Bgr
        // for the comparison.
        const QImage expected = QImage(suite + QString::fromUtf8(rendering)).convertToFormat(QImage::Format_RGB32);
        const Bitmap& working = workingPicture();
        ASSERT_EQ(working.width(), expected.width());
        ASSERT_EQ(working.height(), expected.height());
        // ASSERT stops at the first wrong pixel instead of reporting every pixel of a bad decode.
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb e = expected.pixel(x, y);
                ASSERT_EQ(pixelAt(working, x, y),
                          (Bgr{std::uint8_t(qBlue(e)), std::uint8_t(qGreen(e)), std::uint8_t(qRed(e))}))
                    << "at " << x << ", " << y;
            }
    }
}

TEST_F(OpenTest, FailedLoadShowsWhyAndLeavesThePicturesAndReloadAlone) {
    QImage png(4, 4, QImage::Format_RGB32);
    png.fill(Qt::red);
    // A valid PNG shows that a readable picture is still refused when its extension is unknown.
    png.save(path(QStringLiteral("shot.png")));
    putFile(path(QStringLiteral("README")), "text");
    putFile(path(QStringLiteral("garbage.bmp")), "XY not a bitmap at all, but long enough for a header");
    putFile(path(QStringLiteral("garbage.jpg")), "hello, not a JPEG");
    QDir(dir.path()).mkdir(QStringLiteral("dir.d"));

    struct Case {
        QString name;
        QString message;
    };
    // A name without an extension, including one whose directory has a dot, reports an empty
    // extension as "(.)"; a missing file with a non-ASCII name must appear unchanged in the
    // message; libjpeg failures are reported by their error code number.
    const Case cases[] = {
        {path(QStringLiteral("shot.png")), QStringLiteral("Unknown picture file extension (.png)")},
        {path(QStringLiteral("Shot.GIF")), QStringLiteral("Unknown picture file extension (.GIF)")},
        {path(QStringLiteral("README")), QStringLiteral("Unknown picture file extension (.)")},
        {path(QStringLiteral("dir.d/noext")), QStringLiteral("Unknown picture file extension (.)")},
        {path(QStringLiteral("missing.bmp")),
         QStringLiteral("Cannot open file ") + path(QStringLiteral("missing.bmp"))},
        {path(QStringLiteral("missing.jpeg")),
         QStringLiteral("Cannot open file ") + path(QStringLiteral("missing.jpeg"))},
        {path(QString::fromUtf8("gr\xC3\xBC\xC3\x9F"
                                "e.bmp")),
         QStringLiteral("Cannot open file ") +
             path(QString::fromUtf8("gr\xC3\xBC\xC3\x9F"
                                    "e.bmp"))},
        {path(QStringLiteral("garbage.bmp")), QStringLiteral("Bitmap image is not valid")},
        {path(QStringLiteral("garbage.jpg")), QStringLiteral("JPEG error #%1").arg(JERR_NO_SOI)},
    };

    // Two kept states are built, the second differing from the first, so the test can show that a
    // failure neither resets the strip nor touches the unkept working picture.
    const Bitmap before = patternBitmap(9, 6);
    install(before);
    window.model().addKeptState();
    // An unkept edit: the working picture differs from the kept one.
    window.model().bulge(QPoint(4, 3), 50, QSize(9, 6));
    const Bitmap workingBefore = workingPicture();
    ASSERT_NE(workingBefore, before);
    window.model().addKeptState();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Cleared per case so each case expects exactly one message of its own.
        prompts.messages.clear();
        load(c.name);
        EXPECT_EQ(prompts.messages, QStringList{c.message});
        EXPECT_TRUE(prompts.errors.isEmpty());
        EXPECT_EQ(workingPicture(), workingBefore);
        EXPECT_EQ(keptPicture(), before);
        EXPECT_EQ(viewSize(), QSize(9, 6));
        // No load from a file has succeeded yet in this test, and a failed load must not enable
        // Reload.
        EXPECT_FALSE(controls().reloadAction->isEnabled());
        // The dialog was confirmed, so it records the name even though it failed.
        EXPECT_EQ(window.openDialog().fileName, c.name);
        // The strip starts afresh only with a new picture: every kept state stays.
        ASSERT_EQ(keptStateCount(), 2);
        EXPECT_EQ(window.model().keptStates()[0], before);
        EXPECT_EQ(window.model().keptStates()[1], workingBefore);
    }
}

TEST_F(OpenTest, FailedLoadAfterASuccessKeepsReloadEnabled) {
    const Bitmap pattern = patternBitmap(4, 4);
    load(putBmp(QStringLiteral("a.bmp"), pattern));
    ASSERT_TRUE(controls().reloadAction->isEnabled());
    load(path(QStringLiteral("gone.bmp")));
    // A failure after a success adds one message and leaves both Reload and the loaded picture as
    // they were.
    EXPECT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(controls().reloadAction->isEnabled());
    EXPECT_EQ(workingPicture(), pattern);
}

TEST_F(OpenTest, CancelledDialogChangesNothing) {
    const QString name = putBmp(QStringLiteral("a.bmp"), patternBitmap(5, 5));
    load(name);
    controls().keepAction->trigger();
    const int states = keptStateCount();

    // std::nullopt stands for Cancel; the dialog is still shown, hence openShown reaches 2.
    prompts.openAnswers.push_back(std::nullopt);
    controls().openAction->trigger();

    EXPECT_EQ(prompts.openShown, 2);
    EXPECT_EQ(keptStateCount(), states);
    EXPECT_EQ(window.openDialog().fileName, name);
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(workingPicture(), patternBitmap(5, 5));
}

TEST_F(OpenTest, ReloadDiscardsEditsInBothPicturesAndAddsNoThumbnail) {
    const Bitmap pattern = patternBitmap(8, 3);
    load(putBmp(QStringLiteral("a.bmp"), pattern));
    // A kept edit and a further unkept one.
    window.model().bulge(QPoint(2, 1), 30, QSize(8, 3));
    controls().keepAction->trigger();
    window.model().bulge(QPoint(6, 2), 30, QSize(8, 3));
    // These preconditions make sure both edits really changed the pictures, so the equality checks
    // after Reload prove something.
    ASSERT_NE(keptPicture(), pattern);
    ASSERT_NE(workingPicture(), keptPicture());
    const int states = keptStateCount();

    controls().reloadAction->trigger();

    EXPECT_EQ(workingPicture(), pattern);
    EXPECT_EQ(keptPicture(), pattern);
    EXPECT_EQ(keptStateCount(), states);
    // Reload does not show the dialog again: the count stays at the one Open.
    EXPECT_EQ(prompts.openShown, 1);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(OpenTest, ReloadReadsTheDialogsNameNotTheLastDrop) {
    const Bitmap a = patternBitmap(4, 3), b = patternBitmap(6, 2);
    const QString nameA = putBmp(QStringLiteral("a.bmp"), a);
    load(nameA);
    drop(putBmp(QStringLiteral("b.bmp"), b));
    ASSERT_EQ(workingPicture(), b);
    // The drop opened b but left the dialog's name at a, which Reload then reads.
    EXPECT_EQ(window.openDialog().fileName, nameA);

    controls().reloadAction->trigger();
    EXPECT_EQ(workingPicture(), a);
}

// Only drops have opened files, so Reload is enabled while the dialog's name is still empty, and
// that empty name is refused as an unknown extension.
TEST_F(OpenTest, ReloadWhenOnlyDropsOpenedReportsAnEmptyExtension) {
    const Bitmap b = patternBitmap(6, 2);
    drop(putBmp(QStringLiteral("b.bmp"), b));
    ASSERT_TRUE(controls().reloadAction->isEnabled());

    controls().reloadAction->trigger();

    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Unknown picture file extension (.)")});
    EXPECT_EQ(workingPicture(), b);
    EXPECT_EQ(keptPicture(), b);
}

TEST_F(OpenTest, ReloadFollowsTheFileAsItIsNow) {
    const QString name = putBmp(QStringLiteral("a.bmp"), patternBitmap(4, 3));
    load(name);
    const Bitmap changed = patternBitmap(2, 5);
    putBmp(QStringLiteral("a.bmp"), changed);

    controls().reloadAction->trigger();

    EXPECT_EQ(workingPicture(), changed);
    // The view follows the new 2 × 5 size read from disk rather than the size first loaded.
    EXPECT_EQ(viewSize(), QSize(2, 5));
}

// An empty file is no picture: refused with the reader's message, also when
// the name points at something that reads as empty.
TEST_F(OpenTest, AnEmptyFileIsRefusedAndChangesNothing) {
    putFile(path(QStringLiteral("empty.bmp")), QByteArray());
    putFile(path(QStringLiteral("empty.jpg")), QByteArray());
    // /proc/self/mem is Linux-specific, so this case assumes Linux; a failed link stops the test
    // rather than running with a missing file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), path(QStringLiteral("mem.bmp"))));
    const Bitmap before = patternBitmap(4, 4);
    // Loading through the dialog sets its name; the reload way below overwrites that name for each
    // case.
    load(putBmp(QStringLiteral("before.bmp"), before));  // which also lets Reload run
    ASSERT_EQ(keptStateCount(), 1);
    window.model().bulge(QPoint(2, 2), 50, QSize(4, 4));
    window.model().addKeptState();
    const Bitmap working = workingPicture();

    const std::pair<const char*, QString> cases[] = {
        {"empty.bmp", QStringLiteral("Bitmap image is not valid")},
        {"mem.bmp", QStringLiteral("Bitmap image is not valid")},
        {"empty.jpg", QStringLiteral("JPEG error #%1").arg(JERR_INPUT_EMPTY)},
    };
    // Each through the dialog, a drop, and Reload of the dialog's file.
    const std::pair<const char*, std::function<void(const QString&)>> ways[] = {
        {"dialog", [this](const QString& path) { load(path); }},
        {"drop", [this](const QString& path) { drop(path); }},
        {"reload",
         [this](const QString& path) {
             // Writing the dialog's name directly makes Reload read the case's file without
             // showing the dialog.
             window.openDialog().fileName = path;
             controls().reloadAction->trigger();
         }},
    };
    // Three ways by three files give nine refusals in a row against the same state, so any change
    // left by one run shows up in every later check.
    for (const auto& [way, open] : ways) {
        for (const auto& [name, message] : cases) {
            SCOPED_TRACE(std::string(way) + " " + name);
            prompts.messages.clear();
            open(path(QString::fromUtf8(name)));
            EXPECT_EQ(prompts.messages, QStringList{message});
            EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(workingPicture(), working);
            EXPECT_EQ(keptPicture(), before);
            ASSERT_EQ(keptStateCount(), 2);
            EXPECT_EQ(window.model().keptStates()[1], working);
        }
    }
}

TEST_F(OpenTest, OpeningWhileStretchedKeepsTheViewAndTheFilesOwnSize) {
    window.show();
    // The window must be exposed so the scroll area's viewport has a real size for the stretched
    // view to fill.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    install(patternBitmap(4, 4));
    controls().stretchAction->trigger();
    // Lets the stretch take effect in the layout before the load.
    QCoreApplication::processEvents();
    const Bitmap pattern = patternBitmap(30, 20);

    load(putBmp(QStringLiteral("a.bmp"), pattern));

    EXPECT_EQ(workingPicture(), pattern);
    EXPECT_EQ(keptPicture(), pattern);
    // The new strip may be wider; the picture still fills what is left.
    QCoreApplication::processEvents();
    // In stretch mode the view matches the viewport, not the 30 × 20 file, and being wider than 30
    // shows it is stretched rather than shown at its own size.
    EXPECT_EQ(viewSize(), controls().pictureArea->viewport()->size());
    EXPECT_GT(viewSize().width(), 30);
    EXPECT_TRUE(controls().stretchAction->isChecked());
}

}  // namespace

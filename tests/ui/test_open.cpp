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
::testing::AssertionResult AllNear(const Bitmap& b, Bgr colour, int tolerance) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const Bgr p = PixelAt(b, x, y);
            if (std::abs(p.b - colour.b) > tolerance || std::abs(p.g - colour.g) > tolerance ||
                std::abs(p.r - colour.r) > tolerance)
                return ::testing::AssertionFailure()
                    << "pixel (" << x << ", " << y << ") is " << int(p.b) << "," << int(p.g) << "," << int(p.r);
        }
    return ::testing::AssertionSuccess();
}

// The solid orange (red 230, green 120, blue 40) JPEG of the test data, 6 × 4.
constexpr Bgr kOrange{40, 120, 230};

class OpenTest : public WindowTest {
protected:
    QTemporaryDir dir;

    QString Path(const QString& name) const { return dir.filePath(name); }

    QString PutBmp(const QString& name, const Bitmap& picture) {
        PutFile(Path(name), Bmp24Bytes(picture));
        return Path(name);
    }
    QString PutOrangeJpeg(const QString& name) {
        QFile::copy(TestDataPath(QStringLiteral("io/orange_6x4.jpg")), Path(name));
        return Path(name);
    }

    void Load(const QString& name) {
        prompts.openAnswers.push_back(name);
        Controls().openAction->trigger();
    }
    void Drop(const QString& name) { Controls().dropTarget->drop({QUrl::fromLocalFile(name)}); }
    QSize ViewSize() const { return Controls().pictureView->size(); }
    int KeptStateCount() const { return static_cast<int>(window.model().keptStates().size()); }
};

TEST_F(OpenTest, BmpBecomesWorkingAndKeptPictureAtItsOwnSize) {
    const Bitmap pattern = PatternBitmap(7, 5);
    const QString name = PutBmp(QStringLiteral("pattern.bmp"), pattern);
    // A bulge on an earlier picture leaves its centre behind.
    Install(PatternBitmap(10, 10));
    window.model().bulge(QPoint(3, 4), 20, QSize(10, 10));

    Load(name);

    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Working(), pattern);
    EXPECT_EQ(Kept(), pattern);
    EXPECT_EQ(ViewSize(), QSize(7, 5));
    EXPECT_TRUE(Controls().reloadAction->isEnabled());
    EXPECT_EQ(window.openDialog().fileName, name);
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(3, 4));
    ASSERT_EQ(KeptStateCount(), 1);
    EXPECT_EQ(window.model().keptStates()[0], pattern);
}

TEST_F(OpenTest, ReaderFollowsTheExtensionWithoutRegardToCase) {
    for (const char* jpegName : {"photo.JPG", "photo.jpeg", "photo.Jpg", "shot.JPEG"}) {
        SCOPED_TRACE(jpegName);
        Load(PutOrangeJpeg(QString::fromUtf8(jpegName)));
        ASSERT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
        const Bitmap& working = Working();
        ASSERT_EQ(working.Width(), 6);
        ASSERT_EQ(working.Height(), 4);
        EXPECT_TRUE(AllNear(working, kOrange, 3));
        EXPECT_EQ(Kept(), working);
    }
    const Bitmap pattern = PatternBitmap(3, 2);
    Load(PutBmp(QStringLiteral("upper.BMP"), pattern));
    EXPECT_EQ(Working(), pattern);

    // The content does not choose the reader: the extension does.
    QFile::copy(TestDataPath(QStringLiteral("io/orange_6x4.jpg")), Path(QStringLiteral("jpeg-inside.bmp")));
    Load(Path(QStringLiteral("jpeg-inside.bmp")));
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Bitmap image is not valid")});
}

TEST_F(OpenTest, OtherBitDepthsOpenAsTheSamePictureIn24Bits) {
    const QString suite = QStringLiteral(WOBBLEGON_BMP_SUITE "/");
    if (!QFile::exists(suite + QStringLiteral("g/pal8.bmp")))
        GTEST_SKIP() << "BMP suite not present at " << suite.toStdString() << " (see WOBBLEGON_BMP_SUITE_DIR)";
    const std::pair<const char*, const char*> cases[] = {
        {"g/pal4.bmp", "expected/pal4.png"},
        {"g/pal8.bmp", "expected/pal8.png"},
        {"g/pal8topdown.bmp", "expected/pal8.png"},
        {"g/rgb32.bmp", "expected/rgb24.png"},
    };
    for (const auto& [file, rendering] : cases) {
        SCOPED_TRACE(file);
        Load(suite + QString::fromUtf8(file));
        ASSERT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
        const QImage expected = QImage(suite + QString::fromUtf8(rendering)).convertToFormat(QImage::Format_RGB32);
        const Bitmap& working = Working();
        ASSERT_EQ(working.Width(), expected.width());
        ASSERT_EQ(working.Height(), expected.height());
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb e = expected.pixel(x, y);
                ASSERT_EQ(PixelAt(working, x, y),
                          (Bgr{std::uint8_t(qBlue(e)), std::uint8_t(qGreen(e)), std::uint8_t(qRed(e))}))
                    << "at " << x << ", " << y;
            }
    }
}

TEST_F(OpenTest, FailedLoadShowsWhyAndLeavesThePicturesAndReloadAlone) {
    QImage png(4, 4, QImage::Format_RGB32);
    png.fill(Qt::red);
    png.save(Path(QStringLiteral("shot.png")));
    PutFile(Path(QStringLiteral("README")), "text");
    PutFile(Path(QStringLiteral("garbage.bmp")), "XY not a bitmap at all, but long enough for a header");
    PutFile(Path(QStringLiteral("garbage.jpg")), "hello, not a JPEG");
    QDir(dir.path()).mkdir(QStringLiteral("dir.d"));

    struct Case {
        QString name;
        QString message;
    };
    const Case cases[] = {
        {Path(QStringLiteral("shot.png")), QStringLiteral("Unknown picture file extension (.png)")},
        {Path(QStringLiteral("Shot.GIF")), QStringLiteral("Unknown picture file extension (.GIF)")},
        {Path(QStringLiteral("README")), QStringLiteral("Unknown picture file extension (.)")},
        {Path(QStringLiteral("dir.d/noext")), QStringLiteral("Unknown picture file extension (.)")},
        {Path(QStringLiteral("missing.bmp")),
         QStringLiteral("Cannot open file ") + Path(QStringLiteral("missing.bmp"))},
        {Path(QStringLiteral("missing.jpeg")),
         QStringLiteral("Cannot open file ") + Path(QStringLiteral("missing.jpeg"))},
        {Path(QString::fromUtf8("gr\xC3\xBC\xC3\x9F"
                                "e.bmp")),
         QStringLiteral("Cannot open file ") +
             Path(QString::fromUtf8("gr\xC3\xBC\xC3\x9F"
                                    "e.bmp"))},
        {Path(QStringLiteral("garbage.bmp")), QStringLiteral("Bitmap image is not valid")},
        {Path(QStringLiteral("garbage.jpg")), QStringLiteral("JPEG error #%1").arg(JERR_NO_SOI)},
    };

    const Bitmap before = PatternBitmap(9, 6);
    Install(before);
    window.model().addKeptState();
    // An unkept edit: the working picture differs from the kept one.
    window.model().bulge(QPoint(4, 3), 50, QSize(9, 6));
    const Bitmap workingBefore = Working();
    ASSERT_NE(workingBefore, before);
    window.model().addKeptState();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        prompts.messages.clear();
        Load(c.name);
        EXPECT_EQ(prompts.messages, QStringList{c.message});
        EXPECT_TRUE(prompts.errors.isEmpty());
        EXPECT_EQ(Working(), workingBefore);
        EXPECT_EQ(Kept(), before);
        EXPECT_EQ(ViewSize(), QSize(9, 6));
        EXPECT_FALSE(Controls().reloadAction->isEnabled());
        // The dialog was confirmed, so it records the name even though it failed.
        EXPECT_EQ(window.openDialog().fileName, c.name);
        // The strip starts afresh only with a new picture: every kept state stays.
        ASSERT_EQ(KeptStateCount(), 2);
        EXPECT_EQ(window.model().keptStates()[0], before);
        EXPECT_EQ(window.model().keptStates()[1], workingBefore);
    }
}

TEST_F(OpenTest, FailedLoadAfterASuccessKeepsReloadEnabled) {
    const Bitmap pattern = PatternBitmap(4, 4);
    Load(PutBmp(QStringLiteral("a.bmp"), pattern));
    ASSERT_TRUE(Controls().reloadAction->isEnabled());
    Load(Path(QStringLiteral("gone.bmp")));
    EXPECT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(Controls().reloadAction->isEnabled());
    EXPECT_EQ(Working(), pattern);
}

TEST_F(OpenTest, CancelledDialogChangesNothing) {
    const QString name = PutBmp(QStringLiteral("a.bmp"), PatternBitmap(5, 5));
    Load(name);
    Controls().keepAction->trigger();
    const int states = KeptStateCount();

    prompts.openAnswers.push_back(std::nullopt);
    Controls().openAction->trigger();

    EXPECT_EQ(prompts.openShown, 2);
    EXPECT_EQ(KeptStateCount(), states);
    EXPECT_EQ(window.openDialog().fileName, name);
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(Working(), PatternBitmap(5, 5));
}

TEST_F(OpenTest, ReloadDiscardsEditsInBothPicturesAndAddsNoThumbnail) {
    const Bitmap pattern = PatternBitmap(8, 3);
    Load(PutBmp(QStringLiteral("a.bmp"), pattern));
    // A kept edit and a further unkept one.
    window.model().bulge(QPoint(2, 1), 30, QSize(8, 3));
    Controls().keepAction->trigger();
    window.model().bulge(QPoint(6, 2), 30, QSize(8, 3));
    ASSERT_NE(Kept(), pattern);
    ASSERT_NE(Working(), Kept());
    const int states = KeptStateCount();

    Controls().reloadAction->trigger();

    EXPECT_EQ(Working(), pattern);
    EXPECT_EQ(Kept(), pattern);
    EXPECT_EQ(KeptStateCount(), states);
    EXPECT_EQ(prompts.openShown, 1);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(OpenTest, ReloadReadsTheDialogsNameNotTheLastDrop) {
    const Bitmap a = PatternBitmap(4, 3), b = PatternBitmap(6, 2);
    const QString nameA = PutBmp(QStringLiteral("a.bmp"), a);
    Load(nameA);
    Drop(PutBmp(QStringLiteral("b.bmp"), b));
    ASSERT_EQ(Working(), b);
    EXPECT_EQ(window.openDialog().fileName, nameA);

    Controls().reloadAction->trigger();
    EXPECT_EQ(Working(), a);
}

TEST_F(OpenTest, ReloadWhenOnlyDropsOpenedReportsAnEmptyExtension) {
    const Bitmap b = PatternBitmap(6, 2);
    Drop(PutBmp(QStringLiteral("b.bmp"), b));
    ASSERT_TRUE(Controls().reloadAction->isEnabled());

    Controls().reloadAction->trigger();

    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Unknown picture file extension (.)")});
    EXPECT_EQ(Working(), b);
    EXPECT_EQ(Kept(), b);
}

TEST_F(OpenTest, ReloadFollowsTheFileAsItIsNow) {
    const QString name = PutBmp(QStringLiteral("a.bmp"), PatternBitmap(4, 3));
    Load(name);
    const Bitmap changed = PatternBitmap(2, 5);
    PutBmp(QStringLiteral("a.bmp"), changed);

    Controls().reloadAction->trigger();

    EXPECT_EQ(Working(), changed);
    EXPECT_EQ(ViewSize(), QSize(2, 5));
}

// An empty file is no picture: refused with the reader's message, also when
// the name points at something that reads as empty.
TEST_F(OpenTest, AnEmptyFileIsRefusedAndChangesNothing) {
    PutFile(Path(QStringLiteral("empty.bmp")), QByteArray());
    PutFile(Path(QStringLiteral("empty.jpg")), QByteArray());
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), Path(QStringLiteral("mem.bmp"))));
    const Bitmap before = PatternBitmap(4, 4);
    Load(PutBmp(QStringLiteral("before.bmp"), before));  // which also lets Reload run
    ASSERT_EQ(KeptStateCount(), 1);
    window.model().bulge(QPoint(2, 2), 50, QSize(4, 4));
    window.model().addKeptState();
    const Bitmap working = Working();

    const std::pair<const char*, QString> cases[] = {
        {"empty.bmp", QStringLiteral("Bitmap image is not valid")},
        {"mem.bmp", QStringLiteral("Bitmap image is not valid")},
        {"empty.jpg", QStringLiteral("JPEG error #%1").arg(JERR_INPUT_EMPTY)},
    };
    // Each through the dialog, a drop, and Reload of the dialog's file.
    const std::pair<const char*, std::function<void(const QString&)>> ways[] = {
        {"dialog", [this](const QString& path) { Load(path); }},
        {"drop", [this](const QString& path) { Drop(path); }},
        {"reload",
         [this](const QString& path) {
             window.openDialog().fileName = path;
             Controls().reloadAction->trigger();
         }},
    };
    for (const auto& [way, open] : ways) {
        for (const auto& [name, message] : cases) {
            SCOPED_TRACE(std::string(way) + " " + name);
            prompts.messages.clear();
            open(Path(QString::fromUtf8(name)));
            EXPECT_EQ(prompts.messages, QStringList{message});
            EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(Working(), working);
            EXPECT_EQ(Kept(), before);
            ASSERT_EQ(KeptStateCount(), 2);
            EXPECT_EQ(window.model().keptStates()[1], working);
        }
    }
}

TEST_F(OpenTest, OpeningWhileStretchedKeepsTheViewAndTheFilesOwnSize) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Install(PatternBitmap(4, 4));
    Controls().stretchAction->trigger();
    QCoreApplication::processEvents();
    const Bitmap pattern = PatternBitmap(30, 20);

    Load(PutBmp(QStringLiteral("a.bmp"), pattern));

    EXPECT_EQ(Working(), pattern);
    EXPECT_EQ(Kept(), pattern);
    // The new strip may be wider; the picture still fills what is left.
    QCoreApplication::processEvents();
    EXPECT_EQ(ViewSize(), Controls().pictureArea->viewport()->size());
    EXPECT_GT(ViewSize().width(), 30);
    EXPECT_TRUE(Controls().stretchAction->isChecked());
}

}  // namespace

// Copy and paste through the clipboard: what is placed there and what pasting
// installs, stretched or not.
#include "imaging/ImageConversion.h"
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/PictureView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

namespace {

// These tests use the application's one global clipboard. SetUp clears it, so content left by an
// earlier test cannot satisfy a check.
class ClipboardTest : public WindowTest {
protected:
    QClipboard* clipboard = QApplication::clipboard();

    void SetUp() override { clipboard->clear(); }

    // Shows the window, laid out, with the view stretched to the picture area.
    void stretch() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        controls().stretchAction->trigger();
        // Pending events are processed so the stretch's layout is in place before viewSize() is
        // read.
        QCoreApplication::processEvents();
    }
    Bitmap clipboardPicture() const { return bitmapFromImage(clipboard->image()); }
    // offers takes one QMimeData predicate, such as hasImage or hasText. It answers false when the
    // clipboard holds no mime data at all.
    bool offers(bool (QMimeData::*has)() const) const {
        const QMimeData* data = clipboard->mimeData();
        return data && (data->*has)();
    }
    // An unkept edit: the working picture no longer matches the kept one.
    void editWorking() {
        const Bitmap& working = workingPicture();
        // This bulges at the picture's centre with strength 100 over the whole picture. The
        // assertion after it makes sure the edit changed pixels, so a copy of the kept picture
        // would fail the tests.
        window.model().bulge(QPoint(working.width() / 2, working.height() / 2), 100,
                             QSize(working.width(), working.height()));
        ASSERT_NE(workingPicture(), keptPicture());
    }
    QSize viewSize() const { return controls().pictureView->size(); }
};

TEST_F(ClipboardTest, CopyPlacesTheWorkingPictureWithItsUnkeptEdits) {
    install(patternBitmap(23, 9));
    editWorking();
    const Bitmap working = workingPicture();

    controls().copyAction->trigger();

    EXPECT_TRUE(offers(&QMimeData::hasImage));
    EXPECT_EQ(clipboardPicture(), working);
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ClipboardTest, CopyOffersEveryImageFormatWithBytesMadeFromTheWorkingPicture) {
    install(patternBitmap(41, 17));
    editWorking();
    const Bitmap working = workingPicture();

    controls().copyAction->trigger();

    const QMimeData* data = clipboard->mimeData();
    ASSERT_NE(data, nullptr);
    for (const char* type : {"image/png", "image/bmp", "image/jpeg", "application/x-qt-image"})
        EXPECT_TRUE(data->hasFormat(QString::fromLatin1(type))) << type;
    // Only the lossless PNG and BMP bytes are decoded and compared pixel for pixel with the
    // working picture.
    for (const auto& [type, format] : {std::pair{"image/png", "PNG"}, std::pair{"image/bmp", "BMP"}}) {
        QImage image;
        ASSERT_TRUE(image.loadFromData(data->data(QString::fromLatin1(type)), format)) << type;
        EXPECT_EQ(bitmapFromImage(image), working) << type;
    }
}

TEST_F(ClipboardTest, ACopyReplacedWhileItsBytesAreMadeLeavesTheNewOne) {
    install(patternBitmap(3000, 2000));
    controls().copyAction->trigger();  // its PNG is being made on worker threads
    // The second copy must win, even if the 3000 by 2000 picture's bytes are finished later.
    install(patternBitmap(7, 5));
    controls().copyAction->trigger();

    EXPECT_EQ(clipboardPicture(), patternBitmap(7, 5));
}

TEST_F(ClipboardTest, CopyWhileStretchedPlacesThePictureAtItsOwnSize) {
    install(patternBitmap(12, 8));
    window.resize(500, 400);
    stretch();
    // The window's 500 by 400 size ensures the stretched view no longer matches the picture. This
    // shows the copy takes the picture, not the view.
    ASSERT_NE(viewSize(), QSize(12, 8));

    controls().copyAction->trigger();

    EXPECT_EQ(clipboardPicture(), patternBitmap(12, 8));
}

TEST_F(ClipboardTest, CopyWithoutAPictureEmptiesTheClipboard) {
    // Text placed earlier must be gone too: a copy with no picture leaves nothing on offer.
    clipboard->setText(QStringLiteral("earlier"));
    controls().copyAction->trigger();
    EXPECT_FALSE(offers(&QMimeData::hasImage));
    EXPECT_FALSE(offers(&QMimeData::hasText));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ClipboardTest, PasteInstallsTheImageAndLeavesEverythingElseAlone) {
    install(patternBitmap(5, 5));
    // Two keeps and a bulge give the pasted picture kept states, a bulge centre and a file name
    // that it must leave alone.
    controls().keepAction->trigger();
    controls().keepAction->trigger();
    window.model().bulge(QPoint(2, 3), 100, QSize(5, 5));
    window.openDialog().fileName = QStringLiteral("/pictures/holiday.jpg");
    const std::size_t keptStates = window.model().keptStates().size();

    QImage image(31, 17, QImage::Format_RGB32);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x) image.setPixel(x, y, qRgb(x * 8, y * 15, (x * y) & 0xFF));
    clipboard->setImage(image);

    controls().pasteAction->trigger();

    const Bitmap working = workingPicture();
    EXPECT_EQ(working, bitmapFromImage(image));
    EXPECT_EQ(keptPicture(), working);
    EXPECT_EQ(viewSize(), QSize(31, 17));
    EXPECT_EQ(window.model().keptStates().size(), keptStates);
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(2, 3));
    EXPECT_FALSE(controls().reloadAction->isEnabled());
    EXPECT_EQ(window.openDialog().fileName, QStringLiteral("/pictures/holiday.jpg"));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ClipboardTest, CopyThenPasteGivesTheSamePictureAsWorkingAndKept) {
    install(patternBitmap(16, 10));
    editWorking();
    const Bitmap working = workingPicture();

    controls().copyAction->trigger();
    controls().pasteAction->trigger();

    EXPECT_EQ(workingPicture(), working);
    EXPECT_EQ(keptPicture(), working);
}

TEST_F(ClipboardTest, PasteWithoutAnImageDoesNothing) {
    install(patternBitmap(5, 4));
    clipboard->setText(QStringLiteral("only words"));
    controls().pasteAction->trigger();
    clipboard->clear();
    // A second paste with an empty clipboard covers both cases: text only, and nothing at all.
    controls().pasteAction->trigger();

    EXPECT_EQ(workingPicture(), patternBitmap(5, 4));
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(ClipboardTest, AnAnnouncedImageThatCannotBeReadIsUnsupported) {
    install(patternBitmap(5, 4));
    editWorking();
    const Bitmap working = workingPicture();
    auto* data = new QMimeData;
    // The data is announced under Qt's image type, so hasImage is true, but the bytes do not
    // decode.
    data->setData(QStringLiteral("application/x-qt-image"), QByteArray("\x89PNG but broken"));
    clipboard->setMimeData(data);
    ASSERT_TRUE(offers(&QMimeData::hasImage));

    controls().pasteAction->trigger();

    EXPECT_EQ(prompts.errors, QStringList{QStringLiteral("Unsupported clipboard format.")});
    EXPECT_EQ(workingPicture(), working);
    // The kept picture is still the install's, and the working picture keeps its edit, so nothing
    // was half-applied.
    EXPECT_EQ(keptPicture(), patternBitmap(5, 4));
}

TEST_F(ClipboardTest, PasteWhileStretchedFillsTheViewWithWhiteBeyondThePicture) {
    install(patternBitmap(5, 5));
    window.resize(420, 337);
    stretch();
    const QSize view = viewSize();
    ASSERT_GT(view.width(), 40);
    ASSERT_GT(view.height(), 30);

    const Bitmap pasted = patternBitmap(40, 30);
    clipboard->setImage(imageFromBitmap(pasted));
    controls().pasteAction->trigger();

    const Bitmap working = workingPicture();
    ASSERT_EQ(working.width(), view.width());
    ASSERT_EQ(working.height(), view.height());
    EXPECT_EQ(viewSize(), view);
    EXPECT_EQ(keptPicture(), working);
    for (int y = 0; y < working.height(); ++y)
        for (int x = 0; x < working.width(); ++x) {
            // Inside the first 40 by 30 pixels the pasted picture shows; every other pixel of the
            // view-sized picture is white. ASSERT stops at the first mismatch instead of reporting
            // thousands.
            const Bgr expected = x < 40 && y < 30 ? pixelAt(pasted, x, y) : Bgr{255, 255, 255};
            ASSERT_EQ(pixelAt(working, x, y), expected) << x << ", " << y;
        }
}

TEST_F(ClipboardTest, PasteWhileStretchedCutsOffWhatIsBeyondTheView) {
    install(patternBitmap(5, 5));
    window.resize(300, 200);
    stretch();
    const QSize view = viewSize();

    // The pasted picture is 50 columns and 20 rows larger than the view, so both directions are
    // cut.
    const Bitmap pasted = patternBitmap(view.width() + 50, view.height() + 20);
    clipboard->setImage(imageFromBitmap(pasted));
    controls().pasteAction->trigger();

    Bitmap expected = pasted;
    expected.setSize(view.width(), view.height());
    EXPECT_EQ(workingPicture(), expected);
}

TEST_F(ClipboardTest, TransparentPartsOfAPastedImageAreWhite) {
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(255, 0, 0, 255));
    image.setPixel(2, 0, qRgba(0, 0, 0, 0));
    image.setPixel(3, 0, qRgba(0, 0, 255, 255));
    clipboard->setImage(image);

    controls().pasteAction->trigger();

    const Bitmap working = workingPicture();
    ASSERT_EQ(working.width(), 4);
    // Bgr lists blue first. Transparent pixels become white, opaque red becomes {0, 0, 255}, and
    // opaque blue becomes {255, 0, 0}.
    EXPECT_EQ(pixelAt(working, 0, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(pixelAt(working, 1, 0), (Bgr{0, 0, 255}));
    EXPECT_EQ(pixelAt(working, 2, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(pixelAt(working, 3, 0), (Bgr{255, 0, 0}));
}

}  // namespace

// Copy and paste through the clipboard, and the conversions between bitmaps
// and Qt's images behind them.
#include "app/TForm1.h"
#include "imaging/ImageConversion.h"
#include "support/FormFixture.h"
#include "support/Pictures.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Reorders Qt's packed colour into the bitmap's blue, green, red order so it compares with PixelAt
// directly; the alpha byte is dropped.
Bgr BgrOf(QRgb c) { return {std::uint8_t(qBlue(c)), std::uint8_t(qGreen(c)), std::uint8_t(qRed(c))}; }

// Over white, with round-to-nearest on the straight colour: c·a/255 + 255 − a.
std::uint8_t OverWhite(int c, int a) { return static_cast<std::uint8_t>((c * a + 127) / 255 + 255 - a); }

TEST(ImageConversion, BitmapToImageKeepsEveryPixel) {
    // At 37 pixels a row holds 111 bytes, not a multiple of four, so the check covers rows whose
    // byte length needs padding.
    const Bitmap pattern = PatternBitmap(37, 11);
    const QImage image = ImageFromBitmap(pattern);
    // Asserted, not expected: with a wrong size the loop below would read outside the image.
    ASSERT_EQ(image.size(), QSize(37, 11));
    // The bitmap carries no alpha, so the image made from it must be opaque.
    EXPECT_FALSE(image.hasAlphaChannel());
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(BgrOf(image.pixel(x, y)), PixelAt(pattern, x, y)) << x << ", " << y;
    // An empty bitmap converts to a null image rather than throwing.
    EXPECT_TRUE(ImageFromBitmap(Bitmap()).isNull());
}

// Every format is reached from one image by Qt's own conversion, so a difference after the round
// trip comes from how BitmapFromImage reads that format, including RGBA64's 16-bit channels.
TEST(ImageConversion, ImagesOfEveryKindBecomeTheSameBitmap) {
    const Bitmap pattern = PatternBitmap(19, 7);
    const QImage rgb = ImageFromBitmap(pattern);
    for (QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888,
          QImage::Format_BGR888, QImage::Format_RGBA8888, QImage::Format_RGBA64}) {
        // Failures name the format by its enum value.
        SCOPED_TRACE(format);
        EXPECT_EQ(BitmapFromImage(rgb.convertToFormat(format)), pattern);
    }

    // Two palette entries; fill(0) points every pixel at the first, then setPixel points (2, 1)
    // alone at the second.
    QImage indexed(3, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(10, 20, 30), qRgb(250, 0, 128)});
    indexed.fill(0);
    indexed.setPixel(2, 1, 1);
    const Bitmap fromIndexed = BitmapFromImage(indexed);
    // qRgb takes red first, so red 10, green 20, blue 30 reads back as Bgr{30, 20, 10}.
    EXPECT_EQ(PixelAt(fromIndexed, 0, 0), (Bgr{30, 20, 10}));
    EXPECT_EQ(PixelAt(fromIndexed, 2, 1), (Bgr{128, 0, 250}));

    // A grey pixel must come out with all three channels at its level.
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.setPixel(0, 0, qRgb(77, 77, 77));
    grey.setPixel(1, 0, qRgb(200, 200, 200));
    const Bitmap fromGrey = BitmapFromImage(grey);
    EXPECT_EQ(PixelAt(fromGrey, 0, 0), (Bgr{77, 77, 77}));
    EXPECT_EQ(PixelAt(fromGrey, 1, 0), (Bgr{200, 200, 200}));

    // A null image gives an empty bitmap, not an exception.
    EXPECT_TRUE(BitmapFromImage(QImage()).Empty());
}

// Alphas at both ends and near the middle. With alpha 128 and a channel of 10, OverWhite gives
// (1280 + 127) / 255 = 5, plus 255 − 128 = 127, so 132; the tolerance of 1 leaves room for a
// different rounding.
TEST(ImageConversion, TransparencyShowsOverWhite) {
    const int alphas[] = {0, 1, 64, 128, 200, 254, 255};
    // ARGB32 holds straight, not premultiplied, alpha, which is what OverWhite assumes.
    QImage image(7, 1, QImage::Format_ARGB32);
    for (int i = 0; i < 7; ++i) image.setPixel(i, 0, qRgba(10, 100, 240, alphas[i]));
    const Bitmap b = BitmapFromImage(image);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(alphas[i]);
        const Bgr p = PixelAt(b, i, 0);
        EXPECT_NEAR(p.r, OverWhite(10, alphas[i]), 1);
        EXPECT_NEAR(p.g, OverWhite(100, alphas[i]), 1);
        EXPECT_NEAR(p.b, OverWhite(240, alphas[i]), 1);
    }
    // At the ends no rounding slack is allowed: alpha 0 gives pure white, alpha 255 the colour
    // itself, blue 240 first.
    EXPECT_EQ(PixelAt(b, 0, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(PixelAt(b, 6, 0), (Bgr{240, 100, 10}));
}

// Uses the application's process-wide clipboard; the form stays hidden unless Stretch shows it.
class ClipboardTest : public FormTest {
protected:
    QClipboard* clipboard = QApplication::clipboard();

    // Clears what an earlier test left, so each test starts with nothing offered.
    void SetUp() override { clipboard->clear(); }

    // Shows the window, laid out, with the view stretched to the picture area.
    void Stretch() {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.Stretch1->trigger();
        // Lets the layout that stretching starts run, so Image1's size afterwards is the stretched
        // view's.
        QCoreApplication::processEvents();
    }
    // Read back through the program's own conversion so the result compares as a Bitmap.
    Bitmap ClipboardPicture() const { return BitmapFromImage(clipboard->image()); }
    // Takes a QMimeData query such as hasImage; a clipboard with no data offers nothing.
    bool Offers(bool (QMimeData::*has)() const) const {
        const QMimeData* data = clipboard->mimeData();
        return data && (data->*has)();
    }
};

TEST_F(ClipboardTest, CopyPlacesTheWorkingPictureWithItsUnkeptEdits) {
    Install(PatternBitmap(23, 9));
    // Changes the first byte of pixel 2 in row 3 of the working picture only, so it no longer
    // matches the kept one.
    form.Image1->Picture().Bitmap().ScanLine(3)[6] = 0x42;
    const Bitmap working = WorkingOf(form);
    // Guards the premise: had the byte already been 0x42, a match with the working picture could
    // not be told from a match with the kept one.
    ASSERT_NE(working, KeptOf(form));

    form.Copy1->trigger();

    EXPECT_TRUE(Offers(&QMimeData::hasImage));
    EXPECT_EQ(ClipboardPicture(), working);
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ClipboardTest, Button4CopiesLikeCopy) {
    Install(PatternBitmap(4, 6));
    // The handler is called directly, with a null sender.
    form.Button4Click(nullptr);
    EXPECT_EQ(ClipboardPicture(), PatternBitmap(4, 6));
}

TEST_F(ClipboardTest, CopyWhileStretchedPlacesThePictureAtItsOwnSize) {
    Install(PatternBitmap(12, 8));
    form.resize(500, 400);
    Stretch();
    // Without a view larger than the picture, a stretched copy could not be told from one at the
    // picture's own size.
    ASSERT_NE(form.Image1->size(), QSize(12, 8));

    form.Copy1->trigger();

    EXPECT_EQ(ClipboardPicture(), PatternBitmap(12, 8));
}

TEST_F(ClipboardTest, CopyWithoutAPictureEmptiesTheClipboard) {
    // Earlier text shows that copying with no picture clears the clipboard instead of leaving it
    // as it was.
    clipboard->setText(QStringLiteral("earlier"));
    form.Copy1->trigger();
    EXPECT_FALSE(Offers(&QMimeData::hasImage));
    EXPECT_FALSE(Offers(&QMimeData::hasText));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ClipboardTest, PasteInstallsTheImageAndLeavesEverythingElseAlone) {
    Install(PatternBitmap(5, 5));
    // Two keeps, a file name, a centre and the strip's count set up state that pasting must leave
    // as it finds it.
    form.Keep1->trigger();
    form.Keep1->trigger();
    form.od.FileName = QStringLiteral("/pictures/holiday.jpg");
    form.BulgeCentre = QPoint(2, 3);
    const int thumbs = form.ThumbCount;

    // Channels follow x, y and x·y, reaching 240, 240 and 255, so a misplaced pixel shows.
    QImage image(31, 17, QImage::Format_RGB32);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x) image.setPixel(x, y, qRgb(x * 8, y * 15, (x * y) & 0xFF));
    clipboard->setImage(image);

    form.Paste1->trigger();

    const Bitmap working = WorkingOf(form);
    EXPECT_EQ(working, BitmapFromImage(image));
    EXPECT_EQ(KeptOf(form), working);
    // Not stretched, the view takes the pasted image's own 31 × 17.
    EXPECT_EQ(form.Image1->size(), QSize(31, 17));
    EXPECT_FALSE(form.Image1->AutoSize());
    EXPECT_FALSE(form.Image2->AutoSize());
    EXPECT_EQ(form.ThumbCount, thumbs);
    EXPECT_EQ(form.BulgeCentre, QPoint(2, 3));
    EXPECT_FALSE(form.Reload1->isEnabled());
    EXPECT_EQ(form.od.FileName, QStringLiteral("/pictures/holiday.jpg"));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ClipboardTest, CopyThenPasteGivesTheSamePictureAsWorkingAndKept) {
    Install(PatternBitmap(16, 10));
    form.Image1->Picture().Bitmap().ScanLine(0)[0] = 0x01;  // unkept edit
    const Bitmap working = WorkingOf(form);

    // The paste brings the unkept edit back as both the working and the kept picture.
    form.Copy1->trigger();
    form.Paste1->trigger();

    EXPECT_EQ(WorkingOf(form), working);
    EXPECT_EQ(KeptOf(form), working);
}

TEST_F(ClipboardTest, PasteWithoutAnImageDoesNothing) {
    Install(PatternBitmap(5, 4));
    // Text only, then nothing at all: neither is an image, and neither may raise a box.
    clipboard->setText(QStringLiteral("only words"));
    form.Paste1->trigger();
    clipboard->clear();
    form.Paste1->trigger();

    EXPECT_EQ(WorkingOf(form), PatternBitmap(5, 4));
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(ClipboardTest, AnAnnouncedImageThatCannotBeReadIsUnsupported) {
    Install(PatternBitmap(5, 4));
    form.Image1->Picture().Bitmap().ScanLine(1)[1] = 0x99;
    const Bitmap working = WorkingOf(form);
    // The image MIME type alone makes hasImage true, though the bytes do not decode; the clipboard
    // takes ownership of data.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/x-qt-image"), QByteArray("\x89PNG but broken"));
    clipboard->setMimeData(data);
    ASSERT_TRUE(Offers(&QMimeData::hasImage));

    form.Paste1->trigger();

    EXPECT_EQ(prompts.errors, QStringList{QStringLiteral("Unsupported clipboard format.")});
    // The failed paste keeps the working picture with its edit at row 1, byte 1, and the kept
    // picture as installed.
    EXPECT_EQ(WorkingOf(form), working);
    EXPECT_EQ(KeptOf(form), PatternBitmap(5, 4));
}

TEST_F(ClipboardTest, PasteWhileStretchedFillsTheViewWithWhiteBeyondThePicture) {
    Install(PatternBitmap(5, 5));
    form.resize(420, 337);
    Stretch();
    const QSize view = form.Image1->size();
    // The view must exceed 40 × 30 for there to be a margin to check for white.
    ASSERT_GT(view.width(), 40);
    ASSERT_GT(view.height(), 30);

    const Bitmap pasted = PatternBitmap(40, 30);
    clipboard->setImage(ImageFromBitmap(pasted));
    form.Paste1->trigger();

    const Bitmap working = WorkingOf(form);
    // The working picture takes the view's size, not the pasted image's.
    ASSERT_EQ(working.Width(), view.width());
    ASSERT_EQ(working.Height(), view.height());
    EXPECT_EQ(form.Image1->size(), view);
    EXPECT_EQ(KeptOf(form), working);
    for (int y = 0; y < working.Height(); ++y)
        for (int x = 0; x < working.Width(); ++x) {
            // Inside 40 × 30 the pasted pixel, everywhere else white.
            const Bgr expected = x < 40 && y < 30 ? PixelAt(pasted, x, y) : Bgr{255, 255, 255};
            ASSERT_EQ(PixelAt(working, x, y), expected) << x << ", " << y;
        }
}

TEST_F(ClipboardTest, PasteWhileStretchedCutsOffWhatIsBeyondTheView) {
    Install(PatternBitmap(5, 5));
    form.resize(300, 200);
    Stretch();
    const QSize view = form.Image1->size();

    // Larger than the view by 50 columns and 20 rows, so both directions are cut.
    const Bitmap pasted = PatternBitmap(view.width() + 50, view.height() + 20);
    clipboard->setImage(ImageFromBitmap(pasted));
    form.Paste1->trigger();

    // The expectation is the pasted picture resized to the view with Bitmap::SetSize.
    Bitmap expected = pasted;
    expected.SetSize(view.width(), view.height());
    EXPECT_EQ(WorkingOf(form), expected);
}

TEST_F(ClipboardTest, TransparentPartsOfAPastedImageAreWhite) {
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    // Opaque red and opaque blue read back as Bgr{0, 0, 255} and Bgr{255, 0, 0}; the fully
    // transparent black pixels must come out white, not black.
    image.setPixel(1, 0, qRgba(255, 0, 0, 255));
    image.setPixel(2, 0, qRgba(0, 0, 0, 0));
    image.setPixel(3, 0, qRgba(0, 0, 255, 255));
    clipboard->setImage(image);

    form.Paste1->trigger();

    const Bitmap working = WorkingOf(form);
    ASSERT_EQ(working.Width(), 4);
    EXPECT_EQ(PixelAt(working, 0, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(PixelAt(working, 1, 0), (Bgr{0, 0, 255}));
    EXPECT_EQ(PixelAt(working, 2, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(PixelAt(working, 3, 0), (Bgr{255, 0, 0}));
}

}  // namespace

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

// Puts a QRgb's channels in the bitmap's byte order, blue first, ignoring alpha.
Bgr BgrOf(QRgb c) { return {std::uint8_t(qBlue(c)), std::uint8_t(qGreen(c)), std::uint8_t(qRed(c))}; }

// Over white, with round-to-nearest on the straight colour: c·a/255 + 255 − a.
std::uint8_t OverWhite(int c, int a) { return static_cast<std::uint8_t>((c * a + 127) / 255 + 255 - a); }

// A hidden form on the shared application clipboard, emptied before each test.
class ClipboardTest : public FormTest {
protected:
    QClipboard* clipboard = QApplication::clipboard();

    // Clears the clipboard so nothing from a previous test is on offer.
    void SetUp() override { clipboard->clear(); }

    // Shows the window, laid out, with the view stretched to the picture area.
    void Stretch() {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.Stretch1->trigger();
        // Processes the pending layout so Image1 reports the stretched size.
        QCoreApplication::processEvents();
    }
    // Decoded with BitmapFromImage so it compares with the pictures as a Bitmap.
    Bitmap ClipboardPicture() const { return BitmapFromImage(clipboard->image()); }
    // A missing mimeData counts as offering nothing.
    bool Offers(bool (QMimeData::*has)() const) const {
        const QMimeData* data = clipboard->mimeData();
        return data && (data->*has)();
    }
};

TEST_F(ClipboardTest, CopyPlacesTheWorkingPictureWithItsUnkeptEdits) {
    Install(PatternBitmap(23, 9));
    // Edits the working picture alone: row 3, byte 6, the first byte of pixel 2.
    form.Image1->Picture().Bitmap().ScanLine(3)[6] = 0x42;
    const Bitmap working = WorkingOf(form);
    // Asserts the edit took effect, so the copy can only match if it came from the working
    // picture.
    ASSERT_NE(working, KeptOf(form));

    form.Copy1->trigger();

    EXPECT_TRUE(Offers(&QMimeData::hasImage));
    EXPECT_EQ(ClipboardPicture(), working);
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ClipboardTest, Button4CopiesLikeCopy) {
    Install(PatternBitmap(4, 6));
    // Called directly with no sender.
    form.Button4Click(nullptr);
    EXPECT_EQ(ClipboardPicture(), PatternBitmap(4, 6));
}

TEST_F(ClipboardTest, CopyWhileStretchedPlacesThePictureAtItsOwnSize) {
    Install(PatternBitmap(12, 8));
    form.resize(500, 400);
    Stretch();
    // A view larger than 12 × 8 is what lets the check tell the picture's own size from the
    // view's.
    ASSERT_NE(form.Image1->size(), QSize(12, 8));

    form.Copy1->trigger();

    EXPECT_EQ(ClipboardPicture(), PatternBitmap(12, 8));
}

TEST_F(ClipboardTest, CopyWithoutAPictureEmptiesTheClipboard) {
    // Prior text must be gone after the copy, not merely joined by no image.
    clipboard->setText(QStringLiteral("earlier"));
    form.Copy1->trigger();
    EXPECT_FALSE(Offers(&QMimeData::hasImage));
    EXPECT_FALSE(Offers(&QMimeData::hasText));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ClipboardTest, PasteInstallsTheImageAndLeavesEverythingElseAlone) {
    Install(PatternBitmap(5, 5));
    // Keeps, a file name, a centre and the thumb count are recorded before pasting to check they
    // survive it.
    form.Keep1->trigger();
    form.Keep1->trigger();
    form.od.FileName = QStringLiteral("/pictures/holiday.jpg");
    form.BulgeCentre = QPoint(2, 3);
    const int thumbs = form.ThumbCount;

    // Each pixel's channels depend on x, y and their product, so the comparison catches misplaced
    // pixels.
    QImage image(31, 17, QImage::Format_RGB32);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x) image.setPixel(x, y, qRgb(x * 8, y * 15, (x * y) & 0xFF));
    clipboard->setImage(image);

    form.Paste1->trigger();

    const Bitmap working = WorkingOf(form);
    EXPECT_EQ(working, BitmapFromImage(image));
    EXPECT_EQ(KeptOf(form), working);
    // With no stretching the view equals the pasted 31 × 17.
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

    // Copy, then paste: the edited working picture becomes both pictures.
    form.Copy1->trigger();
    form.Paste1->trigger();

    EXPECT_EQ(WorkingOf(form), working);
    EXPECT_EQ(KeptOf(form), working);
}

TEST_F(ClipboardTest, PasteWithoutAnImageDoesNothing) {
    Install(PatternBitmap(5, 4));
    // Neither text nor an empty clipboard is an image; both pastes leave the picture and raise no
    // box.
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
    // hasImage answers from the MIME type, so this data is announced as an image whose bytes do
    // not decode; the clipboard owns data after setMimeData.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/x-qt-image"), QByteArray("\x89PNG but broken"));
    clipboard->setMimeData(data);
    ASSERT_TRUE(Offers(&QMimeData::hasImage));

    form.Paste1->trigger();

    EXPECT_EQ(prompts.errors, QStringList{QStringLiteral("Unsupported clipboard format.")});
    // Both pictures stay as they were: the working one with its edit, the kept one as installed.
    EXPECT_EQ(WorkingOf(form), working);
    EXPECT_EQ(KeptOf(form), PatternBitmap(5, 4));
}

TEST_F(ClipboardTest, PasteWhileStretchedFillsTheViewWithWhiteBeyondThePicture) {
    Install(PatternBitmap(5, 5));
    form.resize(420, 337);
    Stretch();
    const QSize view = form.Image1->size();
    // Room beyond 40 × 30 is needed to see the white fill.
    ASSERT_GT(view.width(), 40);
    ASSERT_GT(view.height(), 30);

    const Bitmap pasted = PatternBitmap(40, 30);
    clipboard->setImage(ImageFromBitmap(pasted));
    form.Paste1->trigger();

    const Bitmap working = WorkingOf(form);
    // The result has the view's size.
    ASSERT_EQ(working.Width(), view.width());
    ASSERT_EQ(working.Height(), view.height());
    EXPECT_EQ(form.Image1->size(), view);
    EXPECT_EQ(KeptOf(form), working);
    for (int y = 0; y < working.Height(); ++y)
        for (int x = 0; x < working.Width(); ++x) {
            // The pasted picture's pixel where it reaches, white beyond.
            const Bgr expected = x < 40 && y < 30 ? PixelAt(pasted, x, y) : Bgr{255, 255, 255};
            ASSERT_EQ(PixelAt(working, x, y), expected) << x << ", " << y;
        }
}

TEST_F(ClipboardTest, PasteWhileStretchedCutsOffWhatIsBeyondTheView) {
    Install(PatternBitmap(5, 5));
    form.resize(300, 200);
    Stretch();
    const QSize view = form.Image1->size();

    // 50 columns and 20 rows wider and taller than the view, so cutting happens on both axes.
    const Bitmap pasted = PatternBitmap(view.width() + 50, view.height() + 20);
    clipboard->setImage(ImageFromBitmap(pasted));
    form.Paste1->trigger();

    Bitmap expected = pasted;
    // Cut to the view with SetSize to form the expected picture.
    expected.SetSize(view.width(), view.height());
    EXPECT_EQ(WorkingOf(form), expected);
}

TEST_F(ClipboardTest, TransparentPartsOfAPastedImageAreWhite) {
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    // Red and blue at full alpha between two transparent black pixels, which must come out white.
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

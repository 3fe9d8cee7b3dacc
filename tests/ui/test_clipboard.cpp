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

class ClipboardTest : public WindowTest {
protected:
    QClipboard* clipboard = QApplication::clipboard();

    void SetUp() override { clipboard->clear(); }

    // Shows the window, laid out, with the view stretched to the picture area.
    void Stretch() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        Controls().stretchAction->trigger();
        QCoreApplication::processEvents();
    }
    Bitmap ClipboardPicture() const { return BitmapFromImage(clipboard->image()); }
    bool Offers(bool (QMimeData::*has)() const) const {
        const QMimeData* data = clipboard->mimeData();
        return data && (data->*has)();
    }
    // An unkept edit: the working picture no longer matches the kept one.
    void EditWorking() {
        const Bitmap& working = Working();
        window.model().bulge(QPoint(working.Width() / 2, working.Height() / 2), 100,
                             QSize(working.Width(), working.Height()));
        ASSERT_NE(Working(), Kept());
    }
    QSize ViewSize() const { return Controls().pictureView->size(); }
};

TEST_F(ClipboardTest, CopyPlacesTheWorkingPictureWithItsUnkeptEdits) {
    Install(PatternBitmap(23, 9));
    EditWorking();
    const Bitmap working = Working();

    Controls().copyAction->trigger();

    EXPECT_TRUE(Offers(&QMimeData::hasImage));
    EXPECT_EQ(ClipboardPicture(), working);
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ClipboardTest, CopyOffersEveryImageFormatWithBytesMadeFromTheWorkingPicture) {
    Install(PatternBitmap(41, 17));
    EditWorking();
    const Bitmap working = Working();

    Controls().copyAction->trigger();

    const QMimeData* data = clipboard->mimeData();
    ASSERT_NE(data, nullptr);
    for (const char* type : {"image/png", "image/bmp", "image/jpeg", "application/x-qt-image"})
        EXPECT_TRUE(data->hasFormat(QString::fromLatin1(type))) << type;
    for (const auto& [type, format] : {std::pair{"image/png", "PNG"}, std::pair{"image/bmp", "BMP"}}) {
        QImage image;
        ASSERT_TRUE(image.loadFromData(data->data(QString::fromLatin1(type)), format)) << type;
        EXPECT_EQ(BitmapFromImage(image), working) << type;
    }
}

TEST_F(ClipboardTest, ACopyReplacedWhileItsBytesAreMadeLeavesTheNewOne) {
    Install(PatternBitmap(3000, 2000));
    Controls().copyAction->trigger();  // its PNG is being made on worker threads
    Install(PatternBitmap(7, 5));
    Controls().copyAction->trigger();

    EXPECT_EQ(ClipboardPicture(), PatternBitmap(7, 5));
}

TEST_F(ClipboardTest, CopyWhileStretchedPlacesThePictureAtItsOwnSize) {
    Install(PatternBitmap(12, 8));
    window.resize(500, 400);
    Stretch();
    ASSERT_NE(ViewSize(), QSize(12, 8));

    Controls().copyAction->trigger();

    EXPECT_EQ(ClipboardPicture(), PatternBitmap(12, 8));
}

TEST_F(ClipboardTest, CopyWithoutAPictureEmptiesTheClipboard) {
    clipboard->setText(QStringLiteral("earlier"));
    Controls().copyAction->trigger();
    EXPECT_FALSE(Offers(&QMimeData::hasImage));
    EXPECT_FALSE(Offers(&QMimeData::hasText));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ClipboardTest, PasteInstallsTheImageAndLeavesEverythingElseAlone) {
    Install(PatternBitmap(5, 5));
    Controls().keepAction->trigger();
    Controls().keepAction->trigger();
    window.model().bulge(QPoint(2, 3), 100, QSize(5, 5));
    window.openDialog().fileName = QStringLiteral("/pictures/holiday.jpg");
    const std::size_t keptStates = window.model().keptStates().size();

    QImage image(31, 17, QImage::Format_RGB32);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x) image.setPixel(x, y, qRgb(x * 8, y * 15, (x * y) & 0xFF));
    clipboard->setImage(image);

    Controls().pasteAction->trigger();

    const Bitmap working = Working();
    EXPECT_EQ(working, BitmapFromImage(image));
    EXPECT_EQ(Kept(), working);
    EXPECT_EQ(ViewSize(), QSize(31, 17));
    EXPECT_EQ(window.model().keptStates().size(), keptStates);
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(2, 3));
    EXPECT_FALSE(Controls().reloadAction->isEnabled());
    EXPECT_EQ(window.openDialog().fileName, QStringLiteral("/pictures/holiday.jpg"));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ClipboardTest, CopyThenPasteGivesTheSamePictureAsWorkingAndKept) {
    Install(PatternBitmap(16, 10));
    EditWorking();
    const Bitmap working = Working();

    Controls().copyAction->trigger();
    Controls().pasteAction->trigger();

    EXPECT_EQ(Working(), working);
    EXPECT_EQ(Kept(), working);
}

TEST_F(ClipboardTest, PasteWithoutAnImageDoesNothing) {
    Install(PatternBitmap(5, 4));
    clipboard->setText(QStringLiteral("only words"));
    Controls().pasteAction->trigger();
    clipboard->clear();
    Controls().pasteAction->trigger();

    EXPECT_EQ(Working(), PatternBitmap(5, 4));
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(ClipboardTest, AnAnnouncedImageThatCannotBeReadIsUnsupported) {
    Install(PatternBitmap(5, 4));
    EditWorking();
    const Bitmap working = Working();
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/x-qt-image"), QByteArray("\x89PNG but broken"));
    clipboard->setMimeData(data);
    ASSERT_TRUE(Offers(&QMimeData::hasImage));

    Controls().pasteAction->trigger();

    EXPECT_EQ(prompts.errors, QStringList{QStringLiteral("Unsupported clipboard format.")});
    EXPECT_EQ(Working(), working);
    EXPECT_EQ(Kept(), PatternBitmap(5, 4));
}

TEST_F(ClipboardTest, PasteWhileStretchedFillsTheViewWithWhiteBeyondThePicture) {
    Install(PatternBitmap(5, 5));
    window.resize(420, 337);
    Stretch();
    const QSize view = ViewSize();
    ASSERT_GT(view.width(), 40);
    ASSERT_GT(view.height(), 30);

    const Bitmap pasted = PatternBitmap(40, 30);
    clipboard->setImage(ImageFromBitmap(pasted));
    Controls().pasteAction->trigger();

    const Bitmap working = Working();
    ASSERT_EQ(working.Width(), view.width());
    ASSERT_EQ(working.Height(), view.height());
    EXPECT_EQ(ViewSize(), view);
    EXPECT_EQ(Kept(), working);
    for (int y = 0; y < working.Height(); ++y)
        for (int x = 0; x < working.Width(); ++x) {
            const Bgr expected = x < 40 && y < 30 ? PixelAt(pasted, x, y) : Bgr{255, 255, 255};
            ASSERT_EQ(PixelAt(working, x, y), expected) << x << ", " << y;
        }
}

TEST_F(ClipboardTest, PasteWhileStretchedCutsOffWhatIsBeyondTheView) {
    Install(PatternBitmap(5, 5));
    window.resize(300, 200);
    Stretch();
    const QSize view = ViewSize();

    const Bitmap pasted = PatternBitmap(view.width() + 50, view.height() + 20);
    clipboard->setImage(ImageFromBitmap(pasted));
    Controls().pasteAction->trigger();

    Bitmap expected = pasted;
    expected.SetSize(view.width(), view.height());
    EXPECT_EQ(Working(), expected);
}

TEST_F(ClipboardTest, TransparentPartsOfAPastedImageAreWhite) {
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(255, 0, 0, 255));
    image.setPixel(2, 0, qRgba(0, 0, 0, 0));
    image.setPixel(3, 0, qRgba(0, 0, 255, 255));
    clipboard->setImage(image);

    Controls().pasteAction->trigger();

    const Bitmap working = Working();
    ASSERT_EQ(working.Width(), 4);
    EXPECT_EQ(PixelAt(working, 0, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(PixelAt(working, 1, 0), (Bgr{0, 0, 255}));
    EXPECT_EQ(PixelAt(working, 2, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(PixelAt(working, 3, 0), (Bgr{255, 0, 0}));
}

}  // namespace

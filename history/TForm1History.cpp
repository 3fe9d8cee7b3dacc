// Kept states: Keep, Undo and the thumbnail strip.
#include "app/TForm1.h"

#include "history/ThumbWidth.h"
#include "platform/TScrollBox.h"

#include <QAction>

namespace {
// Left margin and slot pitch of the strip: thumbnails 80 high, 5 apart.
constexpr int kThumbMargin = 5;
constexpr int kThumbPitch = kThumbHeight + kThumbMargin;
// The strip's outer width once it has been cleared.
constexpr int kClearedStripWidth = 50;

// Frees the picture controls of the strip from the last down to index
// `first`, forgetting LastThumb if it goes.
void FreeThumbsFrom(TScrollBox* strip, qsizetype first, TImage*& lastThumb) {
    const QList<QWidget*> controls = strip->Controls();
    for (qsizetype i = controls.size() - 1; i >= first; --i) {
        auto* thumb = qobject_cast<TImage*>(controls[i]);
        if (!thumb) continue;
        if (thumb == lastThumb) lastThumb = nullptr;
        delete thumb;
    }
}
}  // namespace

void TForm1::Keep1Click(QObject*) {
    Image1->Picture().Bitmap();
    Image2->Picture().Bitmap();
    Image2->Picture().Assign(Image1->Picture());
    BulgeCentre = QPoint(0, 0);
    AddThumb();
}

void TForm1::Undo1Click(QObject*) {
    Image2->Picture().Bitmap();
    Image1->Picture().Bitmap();
    Image1->Picture().Assign(Image2->Picture());
}

void TForm1::AddThumb() {
    const Bitmap& working = Image1->Picture().Bitmap();
    // A thumbnail of nothing would be an invisible slot that restores nothing,
    // so an empty working picture adds none.
    if (working.Empty()) return;

    auto* thumb = new TImage(ScrollBox2->Content());
    LastThumb = thumb;
    const QString name = QStringLiteral("A%1").arg(ThumbCount);
    thumb->setObjectName(name);
    thumb->setAccessibleName(name);
    // Slots are counted from the top of the strip's content, so a thumbnail
    // lands in its slot however far the strip is scrolled.
    thumb->setGeometry(kThumbMargin, ThumbCount * kThumbPitch + kThumbMargin,
                       ThumbWidth(working.Width(), working.Height()), kThumbHeight);
    thumb->SetStretch(true);
    ++ThumbCount;
    thumb->Picture().SetBitmap(working);  // full size; painting samples only what shows
    thumb->show();
    if (ScrollBox2->ClientWidth() < thumb->width() + 2 * kThumbMargin)
        ScrollBox2->SetClientWidth(thumb->width() + 2 * kThumbMargin);
    thumb->OnClick = [this](QObject* sender) { ThumbClick(sender); };
}

void TForm1::ThumbClick(QObject* Sender) {
    auto* thumb = qobject_cast<TImage*>(Sender);
    if (!thumb) return;
    InstallPicture([&] { Image1->Picture().Assign(thumb->Picture()); });
}

void TForm1::DeleteThumbs1Click(QObject*) {
    const QList<QWidget*> controls = ScrollBox2->Controls();
    // With no thumbnail there is nothing to keep and no width to measure:
    // the strip stays as it is, and the next thumbnail takes slot 0.
    if (controls.isEmpty()) return;
    FreeThumbsFrom(ScrollBox2, 1, LastThumb);
    ThumbCount = 1;
    ScrollBox2->resize(controls.first()->width() + 2 * kThumbMargin, ScrollBox2->height());
}

void TForm1::ShowThumbs1Click(QObject*) { ScrollBox2->setVisible(ShowThumbs1->isChecked()); }

void TForm1::ClearThumbs() {
    FreeThumbsFrom(ScrollBox2, 0, LastThumb);
    ThumbCount = 0;
    ScrollBox2->resize(kClearedStripWidth, ScrollBox2->height());
}

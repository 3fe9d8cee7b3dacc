// Copy and paste through the system clipboard.
#include "app/TForm1.h"

#include "imaging/Error.h"
#include "imaging/ImageConversion.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

void TForm1::Copy1Click(QObject*) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const Bitmap& picture = Image1->Picture().Bitmap();
    // With nothing to copy the clipboard is only emptied.
    if (picture.Empty()) {
        clipboard->clear();
        return;
    }
    // Qt offers the image in every format it can write (PNG, BMP, ...).
    clipboard->setImage(ImageFromBitmap(picture));
}

void TForm1::Button4Click(QObject* Sender) { Copy1Click(Sender); }

void TForm1::Paste1Click(QObject*) {
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
    if (!offered || !offered->hasImage()) return;

    BeginInstall();
    // A failure here leaves both pictures as they were.
    const QImage image = qvariant_cast<QImage>(offered->imageData());
    if (image.isNull()) throw Error("Unsupported clipboard format");
    Image1->Picture().SetBitmap(BitmapFromImage(image));
    // At Image1's size: the picture's own, or the view's while it is stretched.
    Redraw24(Image1->Picture(), Image1->width(), Image1->height());
    FinishInstall();
}

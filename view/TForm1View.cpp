// Stretching the view to the window and resampling the picture to it.
#include "app/TForm1.h"

#include "imaging/BitmapOps.h"

#include <QAction>

void TForm1::Stretch1Click(QObject*) {
    if (Stretch1->isChecked()) {
        Resize1->setEnabled(true);
        Image1->SetAlign(TAlign::alClient);
    } else {
        Resize1->setEnabled(false);
        Image1->SetAutoSize(true);
        Image1->SetAlign(TAlign::alNone);
    }
}

void TForm1::Resize1Click(QObject*) {
    const Bitmap& working = Image1->Picture().Bitmap();
    // With nothing to resample, or a view with no area (the window shrunk to
    // its smallest), Resize would only throw the picture away: it does nothing.
    if (working.Empty() || Image1->width() <= 0 || Image1->height() <= 0) return;

    // The same nearest-neighbour rule the stretched view paints with, so the
    // result is pixel for pixel what the view showed.
    Bitmap resized(Image1->width(), Image1->height());
    StretchDrawNearest(resized, working);
    Image1->Picture().Clear();
    Image1->Picture().SetBitmap(resized);
    Image2->Picture().Assign(Image1->Picture());

    Stretch1->setChecked(false);
    Stretch1Click(Stretch1);
}

// The bulge: the warp pass and the strength slider's handlers.
#include "app/TForm1.h"

#include "imaging/BulgeWarp.h"
#include "platform/TRxSlider.h"

#include <QLabel>

void TForm1::ApplyBulge(QPoint centre) {
    const int strength = RxSlider1->Value();
    // A pointer left of or above the picture bulges at a fixed point instead.
    if (centre.x() < 0 || centre.y() < 0) centre = QPoint(50, 175);
    BulgeCentre = centre;
    BulgePass(Image2->Picture().Bitmap(), Image1->Picture().Bitmap(), centre, strength, Image1->width(),
              Image1->height());
    Image1->Picture().Changed();
}

void TForm1::RxSlider1Change(QObject*) {
    Label2->setText(QString::number(RxSlider1->Value()));
    Label2->adjustSize();
    if (!Image1->Picture().IsEmpty()) ApplyBulge(BulgeCentre);
}

void TForm1::RxSlider1MouseUp(QObject*, TMouseButton, TShiftState, int, int) {
    if (!Image1->Picture().IsEmpty()) ApplyBulge(BulgeCentre);
}

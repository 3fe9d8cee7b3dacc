// Pointer gestures on the picture: press, Alt-move and the Ctrl rubber band.
#include "app/TForm1.h"

#include "imaging/BitmapOps.h"
#include "imaging/DottedOutline.h"
#include "imaging/Error.h"

#include <QAction>

#include <climits>
#include <cstdint>
#include <utility>

void TForm1::Image1MouseDown(QObject*, TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == TMouseButton::mbRight) return;  // the right button belongs to the context menu
    if (Image1->Picture().IsEmpty()) return;
    if (Stretch1->isChecked()) return;
    if (Shift.testFlag(TShift::ssCtrl)) {
        Rubberbanding = true;
        RubberX0 = X;
        RubberY0 = Y;
        RubberX1 = X;
        RubberY1 = Y;
        return;
    }
    ApplyBulge(QPoint(X, Y));
}

void TForm1::Image1MouseMove(QObject*, TShiftState Shift, int X, int Y) {
    if (!Image1->Picture().IsEmpty() && Shift.testFlag(TShift::ssAlt)) ApplyBulge(QPoint(X, Y));
    if (Rubberbanding) {
        // Drawing the old outline again erases it.
        InvertDottedOutline(Image1->Picture().Bitmap(), RubberX0, RubberY0, RubberX1, RubberY1);
        Image1->Picture().Changed();
        RubberX1 = X;
        RubberY1 = Y;
        InvertDottedOutline(Image1->Picture().Bitmap(), RubberX0, RubberY0, RubberX1, RubberY1);
        Image1->Picture().Changed();
    }
}

void TForm1::Image1MouseUp(QObject*, TMouseButton Button, TShiftState Shift, int, int) {
    auto SwapCorner = [this](char axis) {
        if (axis == 'X')
            std::swap(RubberX0, RubberX1);
        else
            std::swap(RubberY0, RubberY1);
    };

    if (Image1->Picture().IsEmpty()) return;
    if (Button == TMouseButton::mbRight) return;
    if (!Rubberbanding) return;
    Rubberbanding = false;
    if (RubberX1 == RubberX0 || RubberY1 == RubberY0) return;  // no outline, nothing to crop
    InvertDottedOutline(Image1->Picture().Bitmap(), RubberX0, RubberY0, RubberX1, RubberY1);
    Image1->Picture().Changed();
    if (!Shift.testFlag(TShift::ssCtrl)) return;  // Ctrl let go first: the selection is dropped

    if (RubberX0 > RubberX1) SwapCorner('X');
    if (RubberY0 > RubberY1) SwapCorner('Y');
    const std::int64_t width = std::int64_t{RubberX1} - RubberX0;
    const std::int64_t height = std::int64_t{RubberY1} - RubberY0;
    if (width > INT_MAX || height > INT_MAX) throw Error(kOutOfResources);
    // A new bitmap is white: where the band reaches beyond the picture, the crop stays white.
    Bitmap cropped(static_cast<int>(width), static_cast<int>(height));
    CopyRect(cropped, 0, 0, Image1->Picture().Bitmap(),
             QRect(RubberX0, RubberY0, static_cast<int>(width), static_cast<int>(height)));
    InstallPicture([&] {
        Image1->Picture().Clear();
        Image1->Picture().SetBitmap(cropped);
    });
}

// The two ways a new picture is put in place: the install sequence and the
// 24-bit redraw.
#include "app/TForm1.h"

void TForm1::BeginInstall() {
    Image1->SetAutoSize(true);
    Image2->SetAutoSize(true);
}

void TForm1::FinishInstall() {
    Image2->Picture().Assign(Image1->Picture());
    Image1->SetAutoSize(false);
    Image2->SetAutoSize(false);
}

void TForm1::InstallPicture(const std::function<void()>& replaceWorking) {
    BeginInstall();
    replaceWorking();
    FinishInstall();
}

void TForm1::Redraw24(const TPicture& source, int width, int height) {
    Bitmap redrawn;
    redrawn.SetWidth(width);
    redrawn.SetHeight(height);
    redrawn.SetPixelFormat(TPixelFormat::pf24bit);
    source.DrawOn(redrawn, 0, 0);
    Image1->Picture().Clear();
    Image1->Picture().SetBitmap(redrawn);
}

// The bulge: the warp pass and the strength slider's handlers.
#include "app/TForm1.h"

void TForm1::ApplyBulge(QPoint) {}
void TForm1::RxSlider1Change(QObject*) {}
void TForm1::RxSlider1MouseUp(QObject*, TMouseButton, TShiftState, int, int) {}

// Stretching the view to the window and resampling the picture to it.
#include "app/TForm1.h"

void TForm1::Stretch1Click(QObject*) {}
void TForm1::Resize1Click(QObject*) {}

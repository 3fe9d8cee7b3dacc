// Saving the working picture as BMP or JPEG.
#include "app/TForm1.h"

void TForm1::Save1Click(QObject*) {}

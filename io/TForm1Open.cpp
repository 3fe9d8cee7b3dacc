// Opening pictures: Load, Reload and drops.
#include "app/TForm1.h"

void TForm1::OpenPicture(const QString&) {}
void TForm1::Load1Click(QObject*) {}
void TForm1::Reload1Click(QObject*) {}
void TForm1::PJFormDropFiles1DropFiles(QObject*) {}

// Kept states: Keep, Undo and the thumbnail strip.
#include "app/TForm1.h"

void TForm1::Keep1Click(QObject*) {}
void TForm1::Undo1Click(QObject*) {}
void TForm1::AddThumb() {}
void TForm1::ThumbClick(QObject*) {}
void TForm1::DeleteThumbs1Click(QObject*) {}
void TForm1::ShowThumbs1Click(QObject*) {}
void TForm1::ClearThumbs() {}

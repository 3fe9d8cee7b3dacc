// Copy and paste through the system clipboard.
#include "app/TForm1.h"

void TForm1::Copy1Click(QObject*) {}
void TForm1::Button4Click(QObject* Sender) { Copy1Click(Sender); }
void TForm1::Paste1Click(QObject*) {}

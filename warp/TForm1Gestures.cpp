// Pointer gestures on the picture: press, Alt-move and the Ctrl rubber band.
#include "app/TForm1.h"

void TForm1::Image1MouseDown(QObject*, TMouseButton, TShiftState, int, int) {}
void TForm1::Image1MouseMove(QObject*, TShiftState, int, int) {}
void TForm1::Image1MouseUp(QObject*, TMouseButton, TShiftState, int, int) {}

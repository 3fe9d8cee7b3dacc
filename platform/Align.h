#pragma once
// Edge alignment of child controls: a control aligned to the top, bottom,
// left or right keeps its height or width and spans its parent's client area
// along that edge; a client-aligned control takes what is left. Controls are
// placed in the order top, bottom, left, right, client, each group in creation
// order, and only visible ones take space.
#include <QRect>

class QWidget;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

void SetAlign(QWidget* control, TAlign align);
TAlign AlignOf(const QWidget* control);

// Places the aligned children of parent inside clientRect. Aligned children
// ask for this again by themselves when they are shown, hidden or resized.
void ArrangeAligned(QWidget* parent, const QRect& clientRect);

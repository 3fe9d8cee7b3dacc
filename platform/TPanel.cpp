/*
 * Gives the panel a raised one-pixel frame and lays out its aligned children inside it after every
 * resize.
 */
#include "platform/TPanel.h"

#include "platform/Align.h"

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
}

void TPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    ArrangeAligned(this, contentsRect());
}

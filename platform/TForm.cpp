/*
 * Every resize lays out the aligned children again over the whole window.
 */
#include "platform/TForm.h"

#include "platform/Align.h"

TForm::TForm(QWidget* parent) : QWidget(parent) {}

void TForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ArrangeAligned(this, rect());
}

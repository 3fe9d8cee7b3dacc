/*
 * Draws a horizontal slider over 0 … 200 in the current style, starting at 35. Value changes and
 * button releases go to the optional handlers, each run through Application::Guarded.
 */
#include "platform/TRxSlider.h"

#include "platform/Application.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

TRxSlider::TRxSlider(QWidget* parent) : QAbstractSlider(parent) {
    setOrientation(Qt::Horizontal);
    setRange(0, 200);
    setValue(35);
    setFocusPolicy(Qt::StrongFocus);
}

void TRxSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider option;
    option.initFrom(this);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    option.orientation = orientation();
    option.minimum = minimum();
    option.maximum = maximum();
    option.sliderPosition = sliderPosition();
    option.sliderValue = value();
    option.upsideDown = false;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

void TRxSlider::sliderChange(SliderChange change) {
    QAbstractSlider::sliderChange(change);
    // Only value changes are reported; range and orientation changes are not.
    if (change == SliderValueChange && OnChange) Application::Guarded([&] { OnChange(this); });
}

void TRxSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp) {
        // The release point is in the slider's own coordinates, rounded to whole pixels.
        const QPoint p = event->position().toPoint();
        Application::Guarded([&] { OnMouseUp(this, MouseButtonOf(*event), ShiftStateOf(*event), p.x(), p.y()); });
    }
}

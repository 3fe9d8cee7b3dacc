#include "platform/TRxSlider.h"

#include "platform/Application.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>

int SliderStep(int value, int increment, int direction, int min, int max) {
    if (increment <= 0 || direction == 0) return std::clamp(value, min, max);
    // Floor division, so negative values round the same way as positive ones.
    long long q = value / increment;
    long long rem = value % increment;
    if (rem < 0) {
        rem += increment;
        --q;
    }
    if (2 * rem > increment || (2 * rem == increment && (q & 1) != 0)) ++q;
    const long long next = (q + (direction > 0 ? 1 : -1)) * increment;
    return static_cast<int>(std::clamp<long long>(next, min, max));
}

TRxSlider::TRxSlider(QWidget* parent) : QAbstractSlider(parent) {
    setOrientation(Qt::Horizontal);
    setRange(0, 200);
    setValue(35);
    setTracking(true);  // a dragged thumb changes the value as it goes
    setFocusPolicy(Qt::StrongFocus);
    reported_ = value();
    repeat_.setInterval(kRepeatMs);
    connect(&repeat_, &QTimer::timeout, this, &TRxSlider::RepeatTrackStep);
}

void TRxSlider::InitStyleOption(QStyleOptionSlider& option) const {
    option.initFrom(this);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    option.orientation = orientation();
    option.minimum = minimum();
    option.maximum = maximum();
    option.sliderPosition = sliderPosition();
    option.sliderValue = value();
    option.singleStep = increment_;
    option.pageStep = increment_;
    option.upsideDown = false;
    if (isSliderDown()) {
        option.activeSubControls = QStyle::SC_SliderHandle;
        option.state |= QStyle::State_Sunken;
    }
}

QRect TRxSlider::HandleRect() const {
    QStyleOptionSlider option;
    InitStyleOption(option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

int TRxSlider::ValueAtHandleLeft(int x) const {
    QStyleOptionSlider option;
    InitStyleOption(option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = groove.right() - handle.width() + 1 - groove.x();
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x - groove.x(), span, false);
}

void TRxSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider option;
    InitStyleOption(option);
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

void TRxSlider::sliderChange(SliderChange change) {
    QAbstractSlider::sliderChange(change);
    // QAbstractSlider may report a value change when only the thumb's position
    // moved; OnChange fires once per real change of the value.
    if (change != SliderValueChange || value() == reported_) return;
    reported_ = value();
    if (!OnChange) return;
    inOnChange_ = true;
    Application::Guarded([&] { OnChange(this); });
    inOnChange_ = false;
}

void TRxSlider::Step(int direction) { setValue(SliderStep(value(), increment_, direction, minimum(), maximum())); }

void TRxSlider::mousePressEvent(QMouseEvent* event) {
    // Every press is accepted, so that its release comes back here wherever
    // the pointer is by then.
    event->accept();
    pressed_ &= event->buttons();  // forget buttons whose release went elsewhere
    const bool first = pressed_ == Qt::NoButton;
    pressed_ |= event->button();
    if (event->button() != Qt::LeftButton || !first) return;
    pointerX_ = event->position().toPoint().x();
    const QRect handle = HandleRect();
    if (pointerX_ >= handle.left() && pointerX_ <= handle.right()) {
        dragging_ = true;
        dragOffset_ = pointerX_ - handle.left();
        setSliderDown(true);
        return;
    }
    trackDirection_ = pointerX_ < handle.left() ? -1 : 1;
    Step(trackDirection_);
    repeat_.start();
}

void TRxSlider::RepeatTrackStep() {
    if (trackDirection_ == 0) {
        repeat_.stop();
        return;
    }
    // An error box shown by the last step runs its own event loop: no steps
    // pile up behind it.
    if (inOnChange_) return;
    // Only while the pointer is still beside the thumb on the side it started.
    const QRect handle = HandleRect();
    if (trackDirection_ < 0 ? pointerX_ < handle.left() : pointerX_ > handle.right()) Step(trackDirection_);
}

void TRxSlider::mouseMoveEvent(QMouseEvent* event) {
    pointerX_ = event->position().toPoint().x();
    if (dragging_) setSliderPosition(ValueAtHandleLeft(pointerX_ - dragOffset_));
}

void TRxSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!(pressed_ & event->button())) return;  // not pressed on the slider
    pressed_ &= ~event->button();
    if (event->button() == Qt::LeftButton) EndPointerGesture();
    if (OnMouseUp) {
        const QPoint p = event->position().toPoint();
        Application::Guarded([&] { OnMouseUp(this, MouseButtonOf(*event), ShiftStateOf(*event), p.x(), p.y()); });
    }
}

void TRxSlider::keyPressEvent(QKeyEvent* event) {
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Right: Step(1); return;
        case Qt::Key_Left: Step(-1); return;
        case Qt::Key_Home: setValue(minimum()); return;
        case Qt::Key_End: setValue(maximum()); return;
        default: break;
        }
    }
    event->ignore();
}

void TRxSlider::wheelEvent(QWheelEvent* event) { event->ignore(); }

void TRxSlider::EndPointerGesture() {
    repeat_.stop();
    trackDirection_ = 0;
    if (dragging_) {
        dragging_ = false;
        setSliderDown(false);
    }
}

void TRxSlider::focusOutEvent(QFocusEvent* event) {
    // Focus taken during a press (an error box, say) gets the release: the
    // held track press or drag ends here instead.
    if (pressed_ & Qt::LeftButton) {
        pressed_ &= ~Qt::LeftButton;
        EndPointerGesture();
    }
    QAbstractSlider::focusOutEvent(event);
}

#include "ui/StrengthSlider.h"

#include "ui/BusyWork.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>

int sliderStep(int value, int increment, int direction, int min, int max) {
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

StrengthSlider::StrengthSlider(QWidget* parent) : QAbstractSlider(parent) {
    setOrientation(Qt::Horizontal);
    setRange(0, 200);
    setValue(35);
    setTracking(true);  // a dragged thumb changes the value as it goes
    setFocusPolicy(Qt::StrongFocus);
    reported_ = value();
    repeat_.setInterval(kRepeatMs);
    connect(&repeat_, &QTimer::timeout, this, &StrengthSlider::repeatTrackStep);
}

void StrengthSlider::initStyleOption(QStyleOptionSlider& option) const {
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
    // Qt's styles ring the focus only once the window has seen it move by Tab
    // or a shortcut; the slider has it from the start, and shows it from then.
    if (hasFocus()) option.state |= QStyle::State_KeyboardFocusChange;
}

QRect StrengthSlider::handleRect() const {
    QStyleOptionSlider option;
    initStyleOption(option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

int StrengthSlider::valueAtHandleLeft(int x) const {
    QStyleOptionSlider option;
    initStyleOption(option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = groove.right() - handle.width() + 1 - groove.x();
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x - groove.x(), span, false);
}

void StrengthSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(option);
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

void StrengthSlider::sliderChange(SliderChange change) {
    QAbstractSlider::sliderChange(change);
    // QAbstractSlider may report a value change when only the thumb's position
    // moved; strengthChanged is emitted once per real change of the value.
    if (change != SliderValueChange || value() == reported_) return;
    reported_ = value();
    reporting_ = true;
    Q_EMIT strengthChanged(reported_);
    reporting_ = false;
}

void StrengthSlider::step(int direction) { setValue(sliderStep(value(), increment_, direction, minimum(), maximum())); }

void StrengthSlider::mousePressEvent(QMouseEvent* event) {
    // Every press is accepted, so that its release comes back here wherever
    // the pointer is by then.
    event->accept();
    pressed_ &= event->buttons();  // forget buttons whose release went elsewhere
    const bool first = pressed_ == Qt::NoButton;
    pressed_ |= event->button();
    // The right press opens the context menu, which takes its release: it
    // is watched for wherever it goes.
    if (event->button() != Qt::LeftButton) qApp->installEventFilter(this);
    if (event->button() != Qt::LeftButton || !first) return;
    pointerX_ = event->position().toPoint().x();
    const QRect handle = handleRect();
    if (pointerX_ >= handle.left() && pointerX_ <= handle.right()) {
        dragging_ = true;
        dragOffset_ = pointerX_ - handle.left();
        setSliderDown(true);
        return;
    }
    trackDirection_ = pointerX_ < handle.left() ? -1 : 1;
    step(trackDirection_);
    repeat_.start();
}

void StrengthSlider::repeatTrackStep() {
    if (trackDirection_ == 0) {
        repeat_.stop();
        return;
    }
    // An error box shown by the last step runs its own event loop: no steps
    // pile up behind it. Nor do they go on while long work runs: a step would
    // change the picture under it.
    if (reporting_ || BusyWork::running()) return;
    // Only while the pointer is still beside the thumb on the side it started.
    const QRect handle = handleRect();
    if (trackDirection_ < 0 ? pointerX_ < handle.left() : pointerX_ > handle.right()) step(trackDirection_);
}

void StrengthSlider::mouseMoveEvent(QMouseEvent* event) {
    pointerX_ = event->position().toPoint().x();
    if (dragging_) setSliderPosition(valueAtHandleLeft(pointerX_ - dragOffset_));
}

void StrengthSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!(pressed_ & event->button())) return;  // not pressed on the slider
    pressed_ &= ~event->button();
    if (event->button() == Qt::LeftButton) endPointerGesture();
    Q_EMIT released();
}

bool StrengthSlider::eventFilter(QObject* receiver, QEvent* event) {
    // A release that goes to another widget (the context menu) than the
    // slider, which hears its own in mouseReleaseEvent.
    if (event->type() == QEvent::MouseButtonRelease && receiver->isWidgetType() && receiver != this) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button != Qt::LeftButton && (pressed_ & button)) {
            pressed_ &= ~button;
            Q_EMIT released();
        }
    }
    if (!(pressed_ & ~Qt::LeftButton)) qApp->removeEventFilter(this);
    return false;
}

void StrengthSlider::keyPressEvent(QKeyEvent* event) {
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Right: step(1); return;
        case Qt::Key_Left: step(-1); return;
        case Qt::Key_Home: setValue(minimum()); return;
        case Qt::Key_End: setValue(maximum()); return;
        default: break;
        }
    }
    event->ignore();
}

void StrengthSlider::wheelEvent(QWheelEvent* event) { event->ignore(); }

void StrengthSlider::endPointerGesture() {
    repeat_.stop();
    trackDirection_ = 0;
    if (dragging_) {
        dragging_ = false;
        setSliderDown(false);
    }
}

void StrengthSlider::focusOutEvent(QFocusEvent* event) {
    // Focus taken during a press (an error box, say) gets the release: the
    // held track press or drag ends here instead.
    if (pressed_ & Qt::LeftButton) {
        pressed_ &= ~Qt::LeftButton;
        endPointerGesture();
    }
    QAbstractSlider::focusOutEvent(event);
}

#pragma once
// The strength slider: a horizontal slider over 0 … 200 that reports each
// change of its value (OnChange) and each button release after a press on it
// (OnMouseUp). Derived from QAbstractSlider so assistive technology reads it.
//
// The value changes only by dragging the thumb (smoothly, to every value the
// thumb's position maps to), by pressing the left button on the track (a step
// towards the pointer at once and every 400 ms while held), and by the keys
// Right and Left (a step), Home (minimum) and End (maximum) with no modifier.
// Wheel, page keys and other keys leave it alone.
#include "platform/TShiftState.h"

#include <QAbstractSlider>
#include <QTimer>

#include <functional>

class QStyleOptionSlider;

// One step from `value`: round it to the nearest multiple of `increment`
// (halfway values go to the multiple whose quotient is even), then go one
// increment up (direction > 0) or down (direction < 0), clamped to min … max.
int SliderStep(int value, int increment, int direction, int min, int max);

class TRxSlider : public QAbstractSlider {
    Q_OBJECT
public:
    explicit TRxSlider(QWidget* parent = nullptr);

    int Value() const { return value(); }
    int MinValue() const { return minimum(); }
    int MaxValue() const { return maximum(); }
    int Increment() const { return increment_; }
    void SetIncrement(int increment) { increment_ = increment; }

    // Event handlers; each runs inside the application's error guard.
    std::function<void(QObject* sender)> OnChange;
    std::function<void(QObject* sender, TMouseButton, TShiftState, int x, int y)> OnMouseUp;

    QSize sizeHint() const override { return QSize(200, 29); }
    // The thumb's rectangle in the slider's own coordinates.
    QRect HandleRect() const;

    // The interval between the steps of a held track press.
    static constexpr int kRepeatMs = 400;

protected:
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void InitStyleOption(QStyleOptionSlider& option) const;
    // The value whose thumb would have its left edge at pixel x.
    int ValueAtHandleLeft(int x) const;
    void Step(int direction);
    void RepeatTrackStep();
    void EndPointerGesture();

    int increment_ = 10;
    int reported_ = 0;  // the value OnChange last reported (or the initial one)
    Qt::MouseButtons pressed_;  // buttons pressed on the slider, not yet released
    bool dragging_ = false;
    int dragOffset_ = 0;  // pointer x minus the thumb's left edge at the press
    int trackDirection_ = 0;  // −1 or +1 while the left button holds the track
    int pointerX_ = 0;
    bool inOnChange_ = false;  // OnChange is running (it may show a modal error box)
    QTimer repeat_;
};

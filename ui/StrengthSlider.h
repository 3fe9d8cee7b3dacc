#pragma once
// The strength slider: a horizontal slider over 0 … 200 that reports each
// change of its value (strengthChanged) and each button release after a press
// on it (released). Derived from QAbstractSlider so assistive technology
// reads it.
//
// The value changes only by dragging the thumb (smoothly, to every value the
// thumb's position maps to), by pressing the left button on the track (a step
// towards the pointer at once and every 400 ms while held), and by the keys
// Right and Left (a step), Home (minimum) and End (maximum) with no modifier.
// Wheel, page keys and other keys leave it alone. Whenever it has the
// keyboard focus it shows it, however the focus came.
#include <QAbstractSlider>
#include <QTimer>

class QStyleOptionSlider;

// One step from `value`: round it to the nearest multiple of `increment`
// (halfway values go to the multiple whose quotient is even), then go one
// increment up (direction > 0) or down (direction < 0), clamped to min … max.
int sliderStep(int value, int increment, int direction, int min, int max);

class StrengthSlider : public QAbstractSlider {
    Q_OBJECT
public:
    explicit StrengthSlider(QWidget* parent = nullptr);

    // The step of the track and the arrow keys.
    int increment() const { return increment_; }

    QSize sizeHint() const override { return QSize(200, 29); }
    // The thumb's rectangle in the slider's own coordinates.
    QRect handleRect() const;

    // The interval between the steps of a held track press.
    static constexpr int kRepeatMs = 400;

Q_SIGNALS:
    // The value changed (once per real change, however it came about).
    void strengthChanged(int value);
    // A button pressed on the slider was released, wherever the pointer was
    // by then and whichever widget got the release (the context menu that
    // a right press opens takes it).
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    void initStyleOption(QStyleOptionSlider& option) const;
    // The value whose thumb would have its left edge at pixel x.
    int valueAtHandleLeft(int x) const;
    void step(int direction);
    void repeatTrackStep();
    void endPointerGesture();

    int increment_ = 10;
    int reported_ = 0;  // the value strengthChanged last reported (or the initial one)
    Qt::MouseButtons pressed_;  // buttons pressed on the slider, not yet released
    bool dragging_ = false;
    int dragOffset_ = 0;  // pointer x minus the thumb's left edge at the press
    int trackDirection_ = 0;  // −1 or +1 while the left button holds the track
    int pointerX_ = 0;
    bool reporting_ = false;  // strengthChanged is being handled (maybe by a modal error box)
    QTimer repeat_;
};

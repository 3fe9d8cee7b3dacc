#pragma once
// The strength slider: a horizontal slider over 0 … 200 that reports each
// change of its value (OnChange) and each button release after a press on it
// (OnMouseUp). Derived from QAbstractSlider so assistive technology reads it.
#include "platform/TShiftState.h"

#include <QAbstractSlider>

#include <functional>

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int increment_ = 10;
};

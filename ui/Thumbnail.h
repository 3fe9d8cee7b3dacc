#pragma once
// One kept state in the thumbnail strip, 80 pixels high and as wide as the
// state's picture scaled to that height (thumbWidth), showing it at that size.
// A left press and release on it is a click, and so are Enter and Space while
// it has the keyboard focus, and a screen reader's Press. Other keys go on to
// the strip.
#include "imaging/Bitmap.h"

#include <QWidget>

class Thumbnail : public QWidget {
    Q_OBJECT
public:
    Thumbnail(const Bitmap& state, QWidget* parent);

    // Its size in the strip.
    QSize sizeHint() const override { return size_; }

public Q_SLOTS:
    void click() { Q_EMIT clicked(); }

Q_SIGNALS:
    void clicked();
    // The keyboard focus came or went, for whatever reason (a popup opening
    // or closing included): the strip rings the focused thumbnail and
    // scrolls it into view.
    void focusEntered();
    void focusLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    const Bitmap state_;  // shares the kept state's pixels
    const QSize size_;
    bool leftPressed_ = false;
};

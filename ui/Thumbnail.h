#pragma once
// One kept state in the thumbnail strip, shown scaled to the thumbnail's size.
// A left press and release on it is a click, and so are Enter and Space while
// it has the keyboard focus, and a screen reader's Press.
#include "imaging/Bitmap.h"

#include <QWidget>

class Thumbnail : public QWidget {
    Q_OBJECT
public:
    Thumbnail(const Bitmap& state, QWidget* parent);

public Q_SLOTS:
    void click() { Q_EMIT clicked(); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const Bitmap state_;  // shares the kept state's pixels
    bool leftPressed_ = false;
};

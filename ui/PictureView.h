#pragma once
// The picture view: shows the working picture, scaled to fill the view, and
// reports pointer presses, moves and releases in its own pixel coordinates.
//
// Unstretched, the view takes the picture's size (keeping its own while there
// is no picture), so the picture shows pixel for pixel and pointer positions
// are picture pixels. Stretched, it fills the scroll area that hosts it.
#include <QWidget>

class EditingModel;
class QScrollArea;

class PictureView : public QWidget {
    Q_OBJECT
public:
    // The view shows `model` inside `host`, which it becomes the content of.
    PictureView(const EditingModel& model, QScrollArea& host);

    bool isStretched() const { return stretched_; }
    void setStretched(bool stretched);

    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

Q_SIGNALS:
    void pressed(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void moved(QPoint at, Qt::KeyboardModifiers modifiers);
    void released(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void followPictureSize();
    void updatePictureArea(QRect area);

    const EditingModel& model_;
    QScrollArea& host_;
    bool stretched_ = false;
};

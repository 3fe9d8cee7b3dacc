#pragma once
// The picture view: shows the working picture, scaled to fill the view, and
// reports pointer presses, moves and releases in picture pixels.
//
// The picture is shown in device pixels: one picture pixel is one screen
// pixel at every desktop scale, so the picture stays sharp and a pointer
// position names exactly the picture pixel under it. Unstretched, the view
// takes the size that holds the picture (keeping its own while there is no
// picture). Stretched, it fills the scroll area that hosts it, and the
// picture is scaled to the whole screen pixels the view covers.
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

    // The view's extent in picture pixels: the picture's size, or, stretched
    // (or without a picture), the whole screen pixels the view covers. The
    // warp, Resize and a stretched paste work on this many pixels.
    QSize pixelExtent() const;
    // The picture pixel under a logical position in the view.
    QPoint picturePixelAt(QPointF position) const;

    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

Q_SIGNALS:
    // Pointer positions in picture pixels.
    void pressed(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void moved(QPoint at, Qt::KeyboardModifiers modifiers);
    void released(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* event) override;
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

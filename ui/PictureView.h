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
//
// By keyboard (the view is a Tab stop, never focused by a click) a lens
// point stands in for the pointer: the arrow keys move it a pixel at a time,
// ten with Shift, and the scroll area follows it; Space or Enter is a click
// on its pixel, and Alt with an arrow an Alt-move to the point's new place.
// While the view has the focus and a picture, the point shows as a small
// cross-hair painted over the picture.
//
// With Ctrl the arrow keys draw a Ctrl-drag's dotted band from the lens point
// to a corner they move (ten pixels with Shift), by the pointer's signals and
// so by its rules; Ctrl+Enter ends it as a release with Ctrl held (a crop),
// Escape as one without (dropped). Any other key, a pointer press on the view,
// or the focus going elsewhere in the window drops it first; meanwhile the
// pointer's moves leave it alone.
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

    // The keyboard's lens point, in the pixels the pointer signals use: where
    // the last bulge was, or the picture's centre, until a key moves it.
    QPoint lensPoint() const;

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
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The cursor rectangle is the lens point: the menu key opens the menu
    // there, and the scroll area brings it into view.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    void followPictureSize();
    void updatePictureArea(QRect area);
    void showPictureSize();
    bool showsLensPoint() const;
    // Puts the lens point at `to` (clamped), scrolling it into view when told to.
    void moveLensPoint(QPoint to, bool follow = true);
    void scrollToShow(QPoint pixel);
    // The keyboard's band: whether the keys hold the model's band, a move of
    // its corner (starting the band first), and its end.
    bool keyboardHoldsBand() const;
    void moveBandCorner(QPoint step);
    void endKeyboardBand(bool crop);
    // The logical rectangle that holds the device pixels from `pixels`'s
    // first to its last (picture pixels, as the box is painted now).
    QRect logicalRectOf(QRect pixels) const;
    QRect crossHairArea() const;
    void paintCrossHair();

    const EditingModel& model_;
    QScrollArea& host_;
    bool stretched_ = false;
    // The lens point, and the extent it was placed in; unplaced, it is put
    // in place where it is first needed.
    QPoint lensPoint_;
    QSize lensExtent_;
    bool lensPlaced_ = false;
    QRect crossHairShown_;  // where the cross-hair was last painted
    bool keyboardBand_ = false;  // the keys started the model's band
};

#pragma once
// The picture control: shows a TPicture, optionally scaled to fill the control
// (Stretch), optionally following the picture's size (AutoSize), placed freely
// or filling its parent (Align), and reporting pointer events in its own pixel
// coordinates.
#include "platform/Align.h"
#include "platform/TPicture.h"
#include "platform/TShiftState.h"

#include <QWidget>

#include <functional>

class TImage : public QWidget {
    Q_OBJECT
public:
    using MouseButtonHandler = std::function<void(QObject* sender, TMouseButton, TShiftState, int x, int y)>;
    using MouseMoveHandler = std::function<void(QObject* sender, TShiftState, int x, int y)>;
    using NotifyHandler = std::function<void(QObject* sender)>;

    explicit TImage(QWidget* parent = nullptr);

    TPicture& Picture() { return picture_; }
    const TPicture& Picture() const { return picture_; }

    bool Stretch() const { return stretch_; }
    void SetStretch(bool on);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    // Event handlers; each runs inside the application's error guard.
    MouseButtonHandler OnMouseDown;
    MouseMoveHandler OnMouseMove;
    MouseButtonHandler OnMouseUp;
    NotifyHandler OnClick;  // a left press and release on the control

    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void PictureChanged();
    void ApplyAutoSize();

    TPicture picture_;
    bool stretch_ = false;
    bool autoSize_ = false;
    TAlign align_ = TAlign::alNone;
    bool leftPressed_ = false;
};

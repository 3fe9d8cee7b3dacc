#pragma once
// A scroll area whose border becomes a focus ring while the keyboard focus is
// on something inside it: the ring surrounds what the area shows and covers
// none of it. Without the focus inside it looks as any scroll area.
#include <QScrollArea>

class FocusFramedScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FocusFramedScrollArea(QWidget* parent = nullptr);

    // True while the keyboard focus is on a widget inside the area.
    bool hasFocusInside() const;

protected:
    bool event(QEvent* event) override;
};

#pragma once
// The thumbnail strip: one thumbnail a kept state, 80 pixels high and as wide
// as the state's picture scaled to that height, in slots 85 pixels apart down
// a scrolling column. The strip widens to its widest thumbnail and never
// narrows by itself; a click on a thumbnail asks for its state back.
//
// By keyboard the strip is one stop of the window's Tab order: Tab lands on
// the current thumbnail (the first, or the one last focused), the arrow keys,
// Home and End move the focus between thumbnails, and Enter or Space clicks
// the focused one. The focused thumbnail has a ring around it in its margin.
#include "ui/FocusFramedScrollArea.h"

class ColumnLayout;
class EditingModel;
class QKeyEvent;

class ThumbnailStrip : public FocusFramedScrollArea {
    Q_OBJECT
public:
    // Top margin of the first slot, left margin, and the slot pitch.
    static constexpr int kMargin = 5;
    static constexpr int kPitch = 85;
    // The strip's outer width at start and once it has been cleared.
    static constexpr int kStartWidth = 54;
    static constexpr int kClearedWidth = 50;

    ThumbnailStrip(const EditingModel& model, QWidget* parent);

    // The thumbnails, oldest first.
    QList<QWidget*> thumbnails() const;
    // The thumbnail Tab lands on, or -1 and nullptr while there is none.
    int currentIndex() const { return current_; }
    QWidget* currentThumbnail() const;
    // The surface the thumbnails sit on.
    QWidget* content() const { return content_; }

    // The width of the area inside the border and beside the vertical scroll
    // bar the thumbnails need at the strip's present size: up to date as soon
    // as thumbnails have been added or removed, shown or not, while Qt shows or
    // hides the bar itself only later, from the event loop.
    int clientWidth() const;

Q_SIGNALS:
    void thumbnailClicked(int index);

protected:
    // Keys a focused thumbnail leaves to the strip.
    void keyPressEvent(QKeyEvent* event) override;
    // The view's size changed.
    void resizeEvent(QResizeEvent* event) override;

private:
    void addThumbnail(int index);
    void removeThumbnailsFrom(qsizetype first);
    // Lays the thumbnails out now rather than from the event loop.
    void placeThumbnails();
    void fitContent();
    void thumbnailFocused(QWidget& thumbnail);
    // Makes thumbnail `index` (clamped to those there are) the one Tab lands on.
    void setCurrent(int index);
    // Moves the keyboard focus along the strip; false when the key does not.
    bool moveFocusByKey(int from, const QKeyEvent& event);
    void setOuterWidth(int width);

    const EditingModel& model_;
    QWidget* content_;
    ColumnLayout* column_;
    int current_ = -1;
};

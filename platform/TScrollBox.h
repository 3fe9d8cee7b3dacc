#pragma once
// A scroll box: a sunken border two pixels wide around a view that scrolls
// when its content reaches beyond it. Its content is either one control set
// with setWidget (the picture area), or free-placed child controls on
// Content() (the thumbnail strip), whose extent sets the scroll range.
#include <QScrollArea>

class TScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TScrollBox(QWidget* parent = nullptr);

    // The surface that free-placed child controls sit on, made on first use.
    QWidget* Content();
    // The controls on Content(), oldest first.
    QList<QWidget*> Controls() const;

    // The width of the area inside the border (and the scroll bar, when shown);
    // up to date as soon as controls have been added, moved or freed, and
    // worked out from the outer size while the box is hidden.
    int ClientWidth() const;
    void SetClientWidth(int width);

    // Recomputes the scroll range after controls were added, moved or freed.
    void UpdateContentExtent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int ContentBottom() const;  // lowest edge of the shown controls

    QWidget* content_ = nullptr;
};

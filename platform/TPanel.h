#pragma once
// A plain container with a raised edge one pixel wide, which lays out its
// edge-aligned children (Align.h) inside that edge.
#include <QFrame>

class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

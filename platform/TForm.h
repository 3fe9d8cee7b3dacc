#pragma once
// A top-level window that lays out its edge-aligned controls (Align.h).
#include <QWidget>

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

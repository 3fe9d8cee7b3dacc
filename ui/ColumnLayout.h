#pragma once
// Widgets down a column, each at its own size hint and never stretched:
// from the top-left corner inside the margins, `spacing()` apart, left
// aligned, the space below and beside them left empty. Hidden widgets take no
// room. The column needs as much room as its widgets reach to, and none at all
// (margins included) while it shows none.
//
// Unlike Qt's box layouts, which stop at half a million pixels, it places a
// widget as wide as any widget may be.
#include <QLayout>
#include <QList>

class ColumnLayout : public QLayout {
    Q_OBJECT
public:
    explicit ColumnLayout(QWidget* parent);
    ~ColumnLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

private:
    // Where each shown item goes, in the parent widget's coordinates, in order.
    template <class Place>
    void forEachShown(Place place) const;

    QList<QLayoutItem*> items_;
};

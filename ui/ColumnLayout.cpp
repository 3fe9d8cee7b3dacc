/*
 * Places its items down a column, each at its own size hint from the top-left corner inside the
 * margins. forEachShown works out every slot in order, and both minimumSize and setGeometry go
 * through it, so the size reported and the places given always agree.
 */
#include "ui/ColumnLayout.h"

#include <QWidget>

#include <algorithm>

ColumnLayout::ColumnLayout(QWidget* parent) : QLayout(parent) {}

// The layout owns its items and deletes them with itself; takeAt hands one back to the caller
// instead.
ColumnLayout::~ColumnLayout() { qDeleteAll(items_); }

void ColumnLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* ColumnLayout::itemAt(int index) const { return index >= 0 && index < count() ? items_[index] : nullptr; }

QLayoutItem* ColumnLayout::takeAt(int index) { return index >= 0 && index < count() ? items_.takeAt(index) : nullptr; }

template <class Place>
void ColumnLayout::forEachShown(Place place) const {
    const QMargins margins = contentsMargins();
    int top = margins.top();
    for (QLayoutItem* item : items_) {
        // Empty items, such as hidden widgets, get neither a slot nor spacing.
        if (item->isEmpty()) continue;
        const QSize size = item->sizeHint();
        place(*item, QRect(QPoint(margins.left(), top), size));
        top += size.height() + spacing();
    }
}

QSize ColumnLayout::minimumSize() const {
    int right = 0, bottom = 0;
    forEachShown([&](QLayoutItem&, const QRect& slot) {
        right = std::max(right, slot.right() + 1);
        bottom = std::max(bottom, slot.bottom() + 1);
    });
    return QSize(right, bottom);
}

void ColumnLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    forEachShown([](QLayoutItem& item, const QRect& slot) { item.setGeometry(slot); });
}

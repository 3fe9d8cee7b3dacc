#include "ui/ThumbWidth.h"

#include <QWidget>

#include <cmath>

int thumbWidth(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const long double scale = static_cast<long double>(kThumbHeight) / static_cast<long double>(height);
    const long double product = static_cast<long double>(width) * scale;
    // The default rounding mode rounds to nearest, halves to even.
    const long double rounded = std::nearbyint(product);
    return rounded >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : static_cast<int>(rounded);
}

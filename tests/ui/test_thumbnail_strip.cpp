// The thumbnail strip's geometry with 1, 5 and 30 kept states: where each
// thumbnail sits, how wide the strip grows, how far it scrolls, and what each
// thumbnail paints. A desktop scaled to 150 % or 200 % scales layout pixels,
// so the same numbers hold there (ctest runs these tests again at both
// scales), while each thumbnail is painted on the whole device pixels it covers.
#include "imaging/BitmapOpsForTests.h"
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/DevicePixels.h"
#include "ui/ThumbnailStrip.h"

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct StripCase {
    const char* name;
    int states;
    // The first kept state's picture and every later one's, and their
    // thumbnails' widths (80 high, so 64 × 48 gives 106.67, rounded).
    QSize first, later;
    int firstWidth, laterWidth;
    // The strip's outer width, plus the vertical bar's when the thumbnail
    // that brought the bar widened it; the bars it shows.
    int outer;
    bool widenedByBar, vertical, horizontal;
};

// At the window's start size the strip is 261 high: a view 257 high inside its
// border of 2, which holds three slots (255) but not four (340). The strip
// widens to a new thumbnail with a margin of 5 on either side and its border
// (107 + 10 + 4 = 121), beside the vertical bar when the fourth thumbnail
// brings it; it never narrows.
const StripCase kCases[] = {
    {"One", 1, {64, 48}, {64, 48}, 107, 107, 121, false, false, false},
    {"Five", 5, {64, 48}, {64, 48}, 107, 107, 121, true, true, false},
    {"Thirty", 30, {64, 48}, {64, 48}, 107, 107, 121, true, true, false},
    // A wide first thumbnail: the narrow ones fit beside the bar, which then
    // leaves the first too little room (300 + 5 > 310 - the bar): a
    // horizontal bar too, and a view shorter by it.
    {"OneWide", 1, {300, 80}, {10, 80}, 300, 10, 314, false, false, false},
    {"FiveFirstWide", 5, {300, 80}, {10, 80}, 300, 10, 314, false, true, true},
    {"ThirtyFirstWide", 30, {300, 80}, {10, 80}, 300, 10, 314, false, true, true},
    // A narrow first thumbnail leaves the cleared strip 50 wide; the second
    // widens it to 314, and the fourth once more by the bar.
    {"OneNarrow", 1, {10, 80}, {300, 80}, 10, 300, 50, false, false, false},
    {"FiveFirstNarrow", 5, {10, 80}, {300, 80}, 10, 300, 314, true, true, false},
    {"ThirtyFirstNarrow", 30, {10, 80}, {300, 80}, 10, 300, 314, true, true, false},
};

void PrintTo(const StripCase& c, std::ostream* out) { *out << c.name; }

class StripGeometry : public ShownWindowTest, public ::testing::WithParamInterface<StripCase> {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        // Run at a scale, the tests make sure Qt took it.
        const QByteArray scale = qgetenv("WOBBLEGON_EXPECTED_SCALE");
        ASSERT_EQ(window.devicePixelRatio(), scale.isEmpty() ? window.devicePixelRatio() : scale.toDouble());
    }
    ThumbnailStrip& thumbnailStrip() const { return *controls().thumbnailStrip; }
    const std::vector<Bitmap>& states() const { return window.model().keptStates(); }

    void keepStates(const StripCase& c) {
        open(patternBitmap(c.first.width(), c.first.height()));
        for (int i = 1; i < c.states; ++i) {
            install(patternBitmap(c.later.width(), c.later.height()));
            window.model().addKeptState();
        }
        settle();
    }
};

TEST_P(StripGeometry, SlotsWidthAndScrollRange) {
    const StripCase c = GetParam();
    keepStates(c);
    ThumbnailStrip& strip = thumbnailStrip();
    const int barWidth = strip.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &strip);

    const QList<QWidget*> thumbs = strip.thumbnails();
    ASSERT_EQ(thumbs.size(), c.states);
    int widest = 0;
    for (int i = 0; i < c.states; ++i) {
        const int width = i == 0 ? c.firstWidth : c.laterWidth;
        EXPECT_EQ(thumbs[i]->geometry(), QRect(5, 5 + 85 * i, width, 80)) << i;
        widest = std::max(widest, width);
    }

    const int outer = c.outer + (c.widenedByBar ? barWidth : 0);
    const QSize view(outer - 4 - (c.vertical ? barWidth : 0), 257 - (c.horizontal ? barWidth : 0));
    EXPECT_EQ(strip.width(), outer);
    EXPECT_EQ(strip.viewport()->size(), view);
    EXPECT_EQ(strip.clientWidth(), view.width());
    // The surface covers the view and reaches as far as the thumbnails.
    EXPECT_EQ(strip.content()->size(),
              QSize(std::max(5 + widest, view.width()), std::max(85 * c.states, view.height())));
    const QScrollBar& vertical = *strip.verticalScrollBar();
    const QScrollBar& horizontal = *strip.horizontalScrollBar();
    EXPECT_EQ(vertical.isVisible(), c.vertical);
    EXPECT_EQ(vertical.maximum(), std::max(0, 85 * c.states - view.height()));
    EXPECT_EQ(horizontal.isVisible(), c.horizontal);
    EXPECT_EQ(horizontal.maximum(), std::max(0, 5 + widest - view.width()));
}

TEST_P(StripGeometry, EachThumbnailIsPaintedOnTheWholeDevicePixelsItCovers) {
    const StripCase c = GetParam();
    keepStates(c);
    const qreal ratio = window.devicePixelRatio();
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect view(thumbnailStrip().viewport()->mapTo(&window, QPoint(0, 0)), thumbnailStrip().viewport()->size());
    int checked = 0;
    for (int i = 0; i < c.states; ++i) {
        const QWidget& thumb = *thumbnailStrip().thumbnails()[i];
        const QRect logical(thumb.mapTo(&window, QPoint(0, 0)), thumb.size());
        if (!view.contains(logical) || logical.isEmpty()) continue;
        SCOPED_TRACE(i);
        // Where an edge falls inside a device pixel, that pixel is left out.
        const QRect pixels = widgetDevicePixels(thumb);
        EXPECT_GE(pixels.left(), logical.left() * ratio);
        EXPECT_LE(pixels.right() + 1, (logical.right() + 1) * ratio);
        EXPECT_GE(pixels.top(), logical.top() * ratio);
        EXPECT_LE(pixels.bottom() + 1, (logical.bottom() + 1) * ratio);
        EXPECT_GE(pixels.width(), std::floor(logical.width() * ratio) - 1);
        EXPECT_GE(pixels.height(), std::floor(logical.height() * ratio) - 1);
        // The state scaled to those pixels, pixel for pixel.
        const Bitmap& state = states()[static_cast<std::size_t>(i)];
        const QImage scaled =
            renderForScreen(state, pixels.width(), pixels.height(), QRect(QPoint(0, 0), pixels.size()))
                .convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown.copy(pixels), scaled);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_P(StripGeometry, TheKeyboardFocusScrollsItsThumbnailIntoView) {
    const StripCase c = GetParam();
    keepStates(c);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QList<QWidget*> thumbs = thumbnailStrip().thumbnails();
    // Down the strip one key at a time, to the end, and back to the top.
    thumbs[0]->setFocus(Qt::TabFocusReason);
    auto inView = [&](int index) {
        const int top = thumbs[index]->mapTo(thumbnailStrip().viewport(), QPoint(0, 0)).y();
        return top >= 0 && top + 80 <= thumbnailStrip().viewport()->height();
    };
    for (int i = 0; i < c.states; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(QApplication::focusWidget(), thumbs[i]);
        EXPECT_EQ(thumbnailStrip().currentIndex(), i);
        EXPECT_TRUE(inView(i));
        QTest::keyClick(window.windowHandle(), Qt::Key_Down);
    }
    EXPECT_EQ(thumbnailStrip().verticalScrollBar()->value(), thumbnailStrip().verticalScrollBar()->maximum());
    QTest::keyClick(window.windowHandle(), Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), thumbs[0]);
    EXPECT_EQ(thumbnailStrip().verticalScrollBar()->value(), 0);
}

using StripLimits = ShownWindowTest;

TEST_F(StripLimits, ThumbnailsAsWideAsAWidgetMayBe) {
    // 10000 x 1 gives a thumbnail 800000 wide, beyond what Qt's box layouts
    // place (2^19 - 1); 300000 x 1 one wider than a widget may be, so as wide
    // as that.
    open(patternBitmap(10000, 1));
    install(patternBitmap(300000, 1));
    window.model().addKeptState();
    settle();
    const QList<QWidget*> thumbs = controls().thumbnailStrip->thumbnails();
    ASSERT_EQ(thumbs.size(), 2);
    EXPECT_EQ(thumbs[0]->geometry(), QRect(5, 5, 800000, 80));
    EXPECT_EQ(thumbs[1]->geometry(), QRect(5, 90, QWIDGETSIZE_MAX, 80));
    EXPECT_EQ(controls().thumbnailStrip->content()->width(), QWIDGETSIZE_MAX);
}

TEST_F(StripLimits, AnEmptyStripNeverScrollsHoweverShort) {
    window.resize(window.minimumSize());
    settle();
    const ThumbnailStrip& strip = *controls().thumbnailStrip;
    ASSERT_EQ(strip.viewport()->height(), 0);
    EXPECT_FALSE(strip.verticalScrollBar()->isVisible());
    EXPECT_FALSE(strip.horizontalScrollBar()->isVisible());
    EXPECT_EQ(strip.clientWidth(), 54 - 4);
}

INSTANTIATE_TEST_SUITE_P(KeptStates, StripGeometry, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StripCase>& info) { return info.param.name; });

}  // namespace

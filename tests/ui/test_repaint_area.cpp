// The view repaints only the pixels that show what a pass changed: the bounds
// of the old and the new lens, mapped into the view also when it is stretched.
#include "editing/EditingModel.h"
#include "support/Pictures.h"
#include "ui/PictureView.h"

#include <QPaintEvent>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Collects the areas the view is asked to paint.
class PaintRecorder : public QObject {
public:
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

struct RepaintCase {
    const char* what;
    bool stretched;
    QSize window;
    QPoint firstCentre, secondCentre;
    int strength;
    QRect expected;  // view pixels, worked out by hand
};

}  // namespace

TEST(PictureView, RepaintsOnlyWhatShowsTheLenses) {
    const RepaintCase cases[] = {
        // Radius 50 at (100, 80) then (120, 80): columns 50 … 170, rows 30 … 130.
        {"pixel for pixel", false, QSize(500, 400), {100, 80}, {120, 80}, 35, QRect(50, 30, 121, 101)},
        // The 400 × 300 picture in a 200 × 150 view: view column t shows picture
        // column ⌊(2t + 1)·400 ÷ 400⌋ = 2t + 1 (rows likewise), so columns 50 … 170
        // show in 25 … 84 and rows 30 … 130 in 15 … 64.
        {"stretched to half", true, QSize(200, 150), {100, 80}, {120, 80}, 35, QRect(25, 15, 60, 50)},
    };
    for (const RepaintCase& c : cases) {
        SCOPED_TRACE(c.what);
        EditingModel model;
        QScrollArea host;
        host.setFrameShape(QFrame::NoFrame);
        host.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        host.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        PictureView view(model, host);
        view.setStretched(c.stretched);
        host.resize(c.window);
        model.install(patternBitmap(400, 300));
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        model.bulge(c.firstCentre, c.strength, view.size());
        QTest::qWait(20);
        PaintRecorder recorder;
        view.installEventFilter(&recorder);
        model.bulge(c.secondCentre, c.strength, view.size());
        QTest::qWait(20);
        EXPECT_EQ(recorder.painted.boundingRect(), c.expected);
    }
}

// The strength slider: its step rule, and which input changes the value and
// reports strengthChanged and released how often.
#include "ui/StrengthSlider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

TEST(SliderStep, RoundsHalvesToEvenThenStepsAndClamps) {
    struct Case {
        int value, direction, expected;
    };
    const Case cases[] = {
        {35, +1, 50}, {45, +1, 50},   {35, -1, 30},   {45, -1, 30},  // 35 and 45 both round to 40
        {25, +1, 30}, {15, -1, 10},   {5, -1, 0},  // 2.5 → 2, 1.5 → 2, 0.5 → 0
        {44, +1, 50}, {46, -1, 40},   {36, -1, 30},   {34, +1, 40},   {0, -1, 0},     {0, +1, 10},
        {10, -1, 0},  {195, +1, 200}, {200, +1, 200}, {200, -1, 190}, {190, +1, 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sliderStep(c.value, 10, c.direction, 0, 200), c.expected)
            << c.value << (c.direction > 0 ? " up" : " down");
}

namespace {

class SliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        slider.resize(200, 29);
        slider.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
        QObject::connect(&slider, &StrengthSlider::strengthChanged, [this](int value) {
            EXPECT_EQ(value, slider.value());
            changes.push_back(value);
        });
        QObject::connect(&slider, &StrengthSlider::released, [this] { ++releases; });
    }
    QPoint thumb() const { return slider.handleRect().center(); }

    StrengthSlider slider;
    std::vector<int> changes;
    int releases = 0;
};

}  // namespace

TEST_F(SliderTest, StartsAt35Over0To200AndReadsItsValueToAssistiveTechnology) {
    EXPECT_EQ(slider.value(), 35);
    EXPECT_EQ(slider.minimum(), 0);
    EXPECT_EQ(slider.maximum(), 200);
    EXPECT_EQ(slider.increment(), 10);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_TRUE(a && a->valueInterface());
    EXPECT_EQ(a->valueInterface()->currentValue().toInt(), 35);
}

TEST_F(SliderTest, KeysStepOnlyWithoutModifiers) {
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    const Press presses[] = {
        {Qt::Key_Right, {}, 50},
        {Qt::Key_Left, {}, 40},
        {Qt::Key_Left, {}, 30},
        {Qt::Key_Right, Qt::ControlModifier, 30},
        {Qt::Key_Left, Qt::ShiftModifier, 30},
        {Qt::Key_Home, Qt::AltModifier, 30},
        {Qt::Key_PageUp, {}, 30},
        {Qt::Key_PageDown, {}, 30},
        {Qt::Key_Up, {}, 30},
        {Qt::Key_Down, {}, 30},
        {Qt::Key_Home, {}, 0},
        {Qt::Key_Left, {}, 0},
        {Qt::Key_Home, {}, 0},
        {Qt::Key_End, {}, 200},
        {Qt::Key_Right, {}, 200},
        {Qt::Key_End, {}, 200},
        {Qt::Key_Left, {}, 190},
    };
    for (const Press& p : presses) {
        QTest::keyClick(&slider, p.key, p.modifiers);
        EXPECT_EQ(slider.value(), p.expected) << QKeySequence(p.key).toString().toStdString();
    }
    // One report per change, none for a step that changes nothing.
    EXPECT_EQ(changes, (std::vector<int>{50, 40, 30, 0, 200, 190}));
    EXPECT_EQ(releases, 0);
}

TEST_F(SliderTest, WheelLeavesTheValueAlone) {
    QWheelEvent wheel(QPointF(thumb()), QPointF(slider.mapToGlobal(thumb())), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &wheel);
    EXPECT_EQ(slider.value(), 35);
    EXPECT_TRUE(changes.empty());
}

TEST_F(SliderTest, DraggingTheThumbPassesEveryValueItsPositionMapsTo) {
    const QPoint start = thumb();
    QTest::mousePress(&slider, Qt::LeftButton, {}, start);
    for (int x = start.x() + 1; x <= slider.width() + 20; ++x) QTest::mouseMove(&slider, QPoint(x, start.y()));
    EXPECT_EQ(slider.value(), 200);
    // Smooth: every pixel moves the value on by a pixel's worth, not by steps of 10.
    ASSERT_GT(changes.size(), 100u);
    for (std::size_t i = 1; i < changes.size(); ++i) {
        EXPECT_GT(changes[i], changes[i - 1]);
        EXPECT_LE(changes[i] - changes[i - 1], 3);
    }
    EXPECT_EQ(changes.back(), 200);
    EXPECT_EQ(releases, 0);
    // Released far below the slider: still its release.
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(slider.width() + 20, 300));
    EXPECT_EQ(releases, 1);

    changes.clear();
    const QPoint end = thumb();
    QTest::mousePress(&slider, Qt::LeftButton, {}, end);
    QTest::mouseMove(&slider, QPoint(-50, end.y()));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(-50, end.y()));
    EXPECT_EQ(changes, std::vector<int>{0});
}

TEST_F(SliderTest, ClickOnTheThumbChangesNothingButReportsTheRelease) {
    QTest::mouseClick(&slider, Qt::LeftButton, {}, thumb());
    EXPECT_EQ(slider.value(), 35);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(releases, 1);
}

TEST_F(SliderTest, OtherButtonsOnlyReportTheirRelease) {
    QTest::mousePress(&slider, Qt::RightButton, {}, QPoint(slider.width() - 3, 10));
    QTest::mouseRelease(&slider, Qt::RightButton, {}, QPoint(-40, 90));
    QTest::mousePress(&slider, Qt::MiddleButton, {}, QPoint(3, 10));
    QTest::mouseRelease(&slider, Qt::MiddleButton, {}, QPoint(3, 10));
    // A release with no press on the slider is not its release.
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(3, 10));
    EXPECT_EQ(slider.value(), 35);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(releases, 2);
}

TEST_F(SliderTest, HeldTrackPressStepsAtOnceThenEvery400ms) {
    const QPoint farRight(slider.width() - 2, thumb().y());
    QTest::mousePress(&slider, Qt::LeftButton, {}, farRight);
    EXPECT_EQ(changes, std::vector<int>{50});  // at once
    QTest::qWait(600);  // one repeat, at 400 ms
    EXPECT_EQ(changes, (std::vector<int>{50, 60}));
    QTest::qWait(400);  // the next, at 800 ms
    EXPECT_EQ(changes, (std::vector<int>{50, 60, 70}));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, farRight);
    QTest::qWait(500);
    EXPECT_EQ(slider.value(), 70);
    EXPECT_EQ(releases, 1);

    // Pressed just beside the thumb: after the first step the thumb has
    // reached the pointer, so holding on does nothing more.
    changes.clear();
    const QPoint beside(slider.handleRect().right() + 2, thumb().y());
    QTest::mousePress(&slider, Qt::LeftButton, {}, beside);
    QTest::qWait(600);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, beside);
    EXPECT_EQ(changes, std::vector<int>{80});

    changes.clear();
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(1, thumb().y()));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(1, thumb().y()));
    EXPECT_EQ(changes, std::vector<int>{70});
    EXPECT_EQ(releases, 3);
}

// A failing pass behind strengthChanged shows an error box with its own event
// loop; the held track press must not pile steps (and boxes) up behind it,
// and once focus has gone to the box the press is over.
TEST_F(SliderTest, HeldTrackPressWaitsForAChangeReportThatRunsItsOwnEventLoop) {
    QWidget elsewhere;
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    QObject::disconnect(&slider, &StrengthSlider::strengthChanged, nullptr, nullptr);
    QObject::connect(&slider, &StrengthSlider::strengthChanged, [this](int value) {
        changes.push_back(value);
        if (changes.size() == 1) QTest::qWait(900);  // like a modal box: timer ticks arrive in here
    });
    slider.setFocus();
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(slider.width() - 2, thumb().y()));
    EXPECT_EQ(changes, std::vector<int>{50});
    QTest::qWait(600);  // repeating again once the handler is done
    EXPECT_EQ(changes.size(), 2u);

    elsewhere.show();
    elsewhere.activateWindow();
    elsewhere.setFocus();
    QApplication::processEvents();
    if (slider.hasFocus()) GTEST_SKIP() << "the platform kept the focus on the slider";
    const std::size_t before = changes.size();
    QTest::qWait(900);
    EXPECT_EQ(changes.size(), before);
}

// A pass that redoes only the old and the new lens must leave exactly what the
// full pass leaves. Long random sequences of presses, strengths and extents,
// interleaved with Keep, Undo, restores, crops, Resize and installs, run on the
// model and, side by side, on plain bitmaps with the full pass alone; the two
// must agree pixel for pixel after every step, failures included, and every
// pixel that changed must lie inside the area the model announced.
#include "editing/EditingModel.h"
#include "imaging/BitmapOps.h"
#include "imaging/BulgeWarp.h"
#include "imaging/DottedOutline.h"
#include "imaging/Error.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A copy with storage of its own, so the reference shares nothing with the model.
Bitmap deepCopy(const Bitmap& b) {
    Bitmap copy(b.width(), b.height());
    for (int r = 0; r < b.height(); ++r)
        std::memcpy(copy.scanLine(r), b.constScanLine(r), static_cast<std::size_t>(b.width()) * 3);
    return copy;
}

Bitmap noisePicture(std::mt19937& random, int width, int height) {
    Bitmap b(width, height);
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = b.scanLine(r);
        for (int i = 0; i < width * 3; ++i) row[i] = static_cast<std::uint8_t>(random());
    }
    return b;
}

// The editing state done the plain way: every pass a full pass.
struct Reference {
    Bitmap working, kept;
    std::vector<Bitmap> states;

    void install(const Bitmap& picture) {
        working = deepCopy(picture);
        kept = deepCopy(picture);
    }
};

// Every pixel where `before` and `after` differ lies in one of `areas`.
bool changesInside(const Bitmap& before, const Bitmap& after, const QSignalSpy& areas) {
    if (before.width() != after.width() || before.height() != after.height()) return true;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            if (std::memcmp(before.constScanLine(y) + 3 * x, after.constScanLine(y) + 3 * x, 3) == 0) continue;
            bool announced = false;
            for (const QList<QVariant>& signal : areas) announced |= signal.at(0).toRect().contains(x, y);
            if (!announced) return false;
        }
    return true;
}

class LensRedo {
public:
    explicit LensRedo(unsigned seed) : random_(seed) {}

    void run(int steps) {
        install(noisePicture(random_, 120, 90));
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            takeStep();
            ASSERT_TRUE(model_.working() == ref_.working) << what_;
            ASSERT_TRUE(model_.kept() == ref_.kept) << what_;
            ASSERT_EQ(model_.keptStates().size(), ref_.states.size());
        }
        for (std::size_t i = 0; i < ref_.states.size(); ++i) EXPECT_TRUE(model_.keptStates()[i] == ref_.states[i]);
    }

private:
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    void takeStep() {
        const int choice = uniform(0, 99);
        if (choice < 70) return bulge();
        if (choice < 77) return keep();
        if (choice < 82) return undo();
        if (choice < 86) return restore();
        if (choice < 91) return RubberBand();
        if (choice < 95) return resize();
        return install(newPicture());
    }

    Bitmap newPicture() {
        switch (uniform(0, 9)) {
        case 0:  // wide enough for distances to wrap
            return noisePicture(random_, 46500 + uniform(0, 200), uniform(1, 3));
        case 1:  // tall and thin
            return noisePicture(random_, uniform(1, 4), uniform(150, 400));
        case 2:  // smaller than the fallback centre
            return noisePicture(random_, uniform(1, 40), uniform(1, 40));
        default: return noisePicture(random_, uniform(20, 300), uniform(20, 200));
        }
    }

    int coordinate(int size) {
        switch (uniform(0, 9)) {
        case 0: return 0;
        case 1: return size - 1;
        case 2: return uniform(-20, -1);  // left of or above: the fallback centre
        case 3: return size + uniform(0, 150);  // beyond the right or bottom edge
        default: return uniform(0, std::max(size - 1, 0));
        }
    }

    int randomStrength() {
        switch (uniform(0, 7)) {
        case 0: return 0;
        case 1: return 200;
        case 2: return uniform(9, 11);
        default: return uniform(0, 200);
        }
    }

    QSize randomExtent() {
        const int w = model_.working().width(), h = model_.working().height();
        // The view usually has the picture's size; stretched it has the window's.
        if (uniform(0, 4) != 0 || stretchedExtent_.isEmpty()) return QSize(w, h);
        return stretchedExtent_;
    }

    void bulge() {
        const int w = model_.working().width(), h = model_.working().height();
        if (uniform(0, 9) == 0) stretchedExtent_ = QSize(uniform(0, w + 30), uniform(0, h + 5));
        // Often the same centre again, as a slider step does.
        const QPoint centre = uniform(0, 2) == 0 ? model_.bulgeCentre() : QPoint(coordinate(w), coordinate(h));
        const int strength = randomStrength();
        const QSize extent = randomExtent();
        what_ = "bulge at (" + std::to_string(centre.x()) + ", " + std::to_string(centre.y()) + ") strength " +
            std::to_string(strength) + " extent " + std::to_string(extent.width()) + "×" +
            std::to_string(extent.height()) + " on " + std::to_string(w) + "×" + std::to_string(h);

        const QPoint used = centre.x() < 0 || centre.y() < 0 ? EditingModel::kFallbackCentre : centre;
        bool refFailed = false;
        try {
            bulgePass(ref_.kept, ref_.working, used, strength, extent);
        } catch (const Error&) {
            refFailed = true;
        }
        const Bitmap before = deepCopy(model_.working());
        QSignalSpy areas(&model_, &EditingModel::workingChanged);
        bool modelFailed = false;
        try {
            model_.bulge(centre, strength, extent);
        } catch (const Error&) {
            modelFailed = true;
        }
        EXPECT_EQ(modelFailed, refFailed) << what_;
        EXPECT_EQ(model_.bulgeCentre(), used);
        EXPECT_TRUE(changesInside(before, model_.working(), areas)) << what_;
    }

    void keep() {
        what_ = "keep";
        model_.keep();
        ref_.kept = deepCopy(ref_.working);
        ref_.states.push_back(deepCopy(ref_.working));
    }

    void undo() {
        what_ = "undo";
        model_.undo();
        ref_.working = deepCopy(ref_.kept);
    }

    void restore() {
        if (ref_.states.empty()) return keep();
        const int index = uniform(0, static_cast<int>(ref_.states.size()) - 1);
        what_ = "restore " + std::to_string(index);
        model_.restoreKeptState(index);
        ref_.install(ref_.states[static_cast<std::size_t>(index)]);
    }

    void RubberBand() {
        const int w = model_.working().width(), h = model_.working().height();
        const QPoint anchor(uniform(-5, w + 5), uniform(-5, h + 5));
        const QPoint moves[] = {{uniform(-5, w + 5), uniform(-5, h + 5)}, {uniform(-5, w + 5), uniform(-5, h + 5)}};
        const bool crop = uniform(0, 2) != 0;
        what_ = "rubber band";
        model_.startRubberBand(anchor);
        QPoint corner = anchor;
        for (const QPoint& to : moves) {
            model_.moveRubberBand(to);
            invertDottedOutline(ref_.working, anchor, corner);
            corner = to;
            invertDottedOutline(ref_.working, anchor, corner);
        }
        // Sometimes a pass runs while the outline is drawn in.
        if (uniform(0, 1) == 0) bulge();
        model_.finishRubberBand(crop);
        if (anchor.x() == corner.x() || anchor.y() == corner.y()) return;
        invertDottedOutline(ref_.working, anchor, corner);
        if (!crop) return;
        const QRect block(std::min(anchor.x(), corner.x()), std::min(anchor.y(), corner.y()),
                          std::abs(anchor.x() - corner.x()), std::abs(anchor.y() - corner.y()));
        Bitmap cropped(block.width(), block.height());
        copyRect(cropped, QPoint(0, 0), ref_.working, block);
        ref_.install(cropped);
    }

    void resize() {
        const QSize size(uniform(1, 250), uniform(1, 180));
        what_ = "resize";
        ASSERT_TRUE(model_.resize(size));
        Bitmap resized(size.width(), size.height());
        stretchDrawNearest(resized, ref_.working);
        ref_.install(resized);
    }

    void install(const Bitmap& picture) {
        what_ = "install";
        model_.install(picture);
        ref_.install(picture);
    }

    std::mt19937 random_;
    EditingModel model_;
    Reference ref_;
    QSize stretchedExtent_;
    std::string what_;
};

}  // namespace

TEST(LensRedo, AgreesWithTheFullPassOverLongRandomSequences) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        LensRedo(seed).run(300);
        if (HasFatalFailure()) return;
    }
}

// Slider steps and Alt-moves rewrite only the two lenses and announce just
// their bounds (radius ⌊√(100 × strength − 1000)⌋ around the centre, clipped).
TEST(LensRedo, StepsAtOneCentreAndMovesAgreeWithTheFullPass) {
    std::mt19937 random(99);
    const Bitmap picture = noisePicture(random, 400, 300);
    EditingModel model;
    model.install(picture);
    Bitmap reference = deepCopy(picture);
    struct Pass {
        QPoint centre;
        int strength;
        QRect area;  // null: not checked
    };
    const Pass passes[] = {
        {{200, 150}, 35, QRect(QPoint(150, 100), QPoint(250, 200))},  // radius 50
        {{200, 150}, 200, QRect(QPoint(63, 13), QPoint(337, 287))},  // radius 137
        {{200, 150}, 0, QRect(QPoint(63, 13), QPoint(337, 287))},  // only the old lens goes
        {{200, 150}, 100, QRect(QPoint(106, 56), QPoint(294, 244))},  // radius 94
        {{0, 0}, 200, QRect(QPoint(0, 0), QPoint(294, 244))},
        {{399, 299}, 200, QRect(QPoint(0, 0), QPoint(399, 299))},
        {{399, 0}, 150, QRect()},
        {{210, 160}, 150, QRect()},
        {{211, 160}, 150, QRect()},
        {{0, 299}, 11, QRect()},
        {{5, 5}, 10, QRect()},
        {{100, 100}, 200, QRect()},
    };
    for (const Pass& p : passes) {
        SCOPED_TRACE(std::to_string(p.centre.x()) + "," + std::to_string(p.centre.y()) + " " +
                     std::to_string(p.strength));
        QSignalSpy areas(&model, &EditingModel::workingChanged);
        model.bulge(p.centre, p.strength, QSize(400, 300));
        bulgePass(picture, reference, p.centre, p.strength, QSize(400, 300));
        EXPECT_TRUE(model.working() == reference);
        ASSERT_EQ(areas.count(), 1);
        if (!p.area.isNull()) {
            EXPECT_EQ(areas.at(0).at(0).toRect(), p.area);
        }
    }
}

#pragma once
// The editing state of the one picture the window shows, and the verbs that
// change it. No widget: the window shows this state and calls these verbs,
// and tests drive them directly.
//
// The working picture is what the user sees and edits; the kept picture is
// the last kept state, from which the bulge samples and to which Undo
// returns. Both are empty or 24-bit, and always of the same size. The kept
// states are the pictures the thumbnail strip shows, oldest first. Copies
// share their pixels until one side is written.
//
// The verbs are called on the model's thread, never while long work is under
// way (WorkUnderWay): debug builds assert both.
#include "imaging/Bitmap.h"
#include "imaging/LensPass.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class EditingModel : public QObject {
    Q_OBJECT
public:
    // A Ctrl-drag selection: the anchor where it started and the corner under
    // the pointer, in picture coordinates.
    struct RubberBand {
        bool active = false;
        QPoint anchor;
        QPoint corner;
    };

    // Where a bulge centred left of or above the picture goes instead.
    static constexpr QPoint kFallbackCentre{50, 175};

    explicit EditingModel(QObject* parent = nullptr);

    const Bitmap& working() const { return working_; }
    const Bitmap& kept() const { return kept_; }
    bool hasPicture() const { return !working_.empty(); }
    // The centre of the last bulge, where a new strength bulges again.
    QPoint bulgeCentre() const { return bulgeCentre_; }
    const std::vector<Bitmap>& keptStates() const { return keptStates_; }
    const RubberBand& rubberBand() const { return rubberBand_; }

    // Puts a new picture in place as both the working and the kept picture.
    // The bulge centre, the kept states and the rubber band stay as they are.
    void install(const Bitmap& picture);

    // One warp pass from the kept picture into the top-left extent of the
    // working picture (the view's size), with a lens at `centre` of the given
    // strength. The centre is remembered first. A failure leaves the rows
    // already done with their new pixels. Where it gives the same result,
    // only the pixels of the old and the new lens are rewritten (LensPass).
    void bulge(QPoint centre, int strength, QSize extent);

    // Keep: the working picture becomes the kept picture and a new kept state,
    // and the bulge centre returns to (0, 0).
    void keep();
    // Undo: back to the kept picture.
    void undo();

    // Appends the working picture to the kept states (nothing while it is empty).
    void addKeptState();
    // Installs kept state `index`.
    void restoreKeptState(int index);
    // Forgets every kept state.
    void clearKeptStates();
    // Forgets every kept state but the first (nothing without one).
    void trimKeptStates();

    // Resamples the working picture to `size` by nearest-neighbour sampling
    // and keeps the result. Without a picture or without area nothing
    // happens, and the answer is false.
    bool resize(QSize size);

    // The rubber band: started by a Ctrl press, drawn as a dotted outline
    // into the working picture while the pointer moves, erased on release,
    // and cropped to when the release comes with Ctrl still held.
    void startRubberBand(QPoint at);
    void moveRubberBand(QPoint to);
    void finishRubberBand(bool crop);

Q_SIGNALS:
    // The working picture was replaced, possibly by one of another size;
    // its pixels outside `changed` are those of the picture before (always
    // the whole picture when the size changed).
    void pictureReplaced(QRect changed);
    // Pixels of the working picture changed in place, all of them inside `area`
    // (picture coordinates).
    void workingChanged(QRect area);
    void keptStateAdded(int index);
    void keptStatesTrimmed();
    void keptStatesCleared();

private:
    void invertRubberBandOutline();
    void workingIsKept();
    // Makes `picture` the working picture and says what changed.
    void replaceWorking(const Bitmap& picture);

    Bitmap working_;
    Bitmap kept_;
    QPoint bulgeCentre_{0, 0};
    std::vector<Bitmap> keptStates_;
    RubberBand rubberBand_;
    LensPass lensPass_;  // told of every write to working_ other than its own passes
};

#pragma once
// The picture on the clipboard. It holds a share of the copied picture (no
// pixels are copied, as with kept states) and makes the bytes that other
// programs ask for on worker threads: the PNG, which they ask for first,
// right from the copy on, across the cores; every other format when first
// asked for. A request that comes before its bytes are ready waits in an
// event loop that keeps the window painting and answering, with the user's
// input held back until the answer has gone.
#include "imaging/Bitmap.h"

#include <QFuture>
#include <QMimeData>

#include <map>
#include <memory>

class PictureMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit PictureMimeData(const Bitmap& picture);
    ~PictureMimeData() override;

    // The copied picture, for a paste in this program.
    const Bitmap& picture() const { return picture_; }

    // The PNG other programs read, being made or made, and what keeps it
    // (and its memory charge) alive while a transfer of it lasts.
    struct PendingBytes {
        QFuture<QByteArray> bytes;
        std::shared_ptr<const void> keep;
    };
    PendingBytes png() const;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    struct Encoding;
    std::shared_ptr<Encoding> encodingFor(const QString& mimeType) const;

    Bitmap picture_;
    QStringList formats_;
    mutable std::map<QString, std::shared_ptr<Encoding>> encodings_;
};

#pragma once
// A copied picture as Qt's clipboard holds it: the formats of the
// CopiedPicture it shares, and their bytes when Qt asks for them. A request
// that comes before its bytes are ready waits in an event loop that keeps the
// window painting and answering, with the user's input held back until the
// answer has gone.
#include "clipboard/CopiedPicture.h"

#include <QMimeData>

#include <memory>

class PictureMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit PictureMimeData(std::shared_ptr<CopiedPicture> copied);

    const std::shared_ptr<CopiedPicture>& copied() const { return copied_; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::shared_ptr<CopiedPicture> copied_;
};

// Opening pictures: Load, Reload and drops.
#include "app/TForm1.h"

#include "imaging/Error.h"
#include "imaging/files/FileKinds.h"
#include "io/PictureFiles.h"
#include "platform/Prompts.h"
#include "platform/TPJFormDropFiles.h"

#include <QAction>

#include <new>

namespace {

// Loads the file into the picture; on failure shows why in a plain message
// box and answers false.
bool LoadShowingFailure(TPicture& picture, const QString& fileName) {
    try {
        LoadPictureFile(picture, fileName, ScreenBitsPerPixel());
        return true;
    } catch (const Error& e) {
        Prompts::Current().ShowMessage(e.Message());
    } catch (const std::bad_alloc&) {
        Prompts::Current().ShowMessage(QString::fromUtf8(kOutOfResources));
    } catch (const std::exception& e) {
        Prompts::Current().ShowMessage(QString::fromUtf8(e.what()));
    }
    return false;
}

}  // namespace

void TForm1::OpenPicture(const QString& fileName) {
    BeginInstall();
    if (!LoadShowingFailure(Image1->Picture(), fileName)) return;
    // Every file, whatever its own pixel form, becomes a 24-bit bitmap of its size.
    const TPicture& loaded = Image1->Picture();
    Redraw24(loaded, loaded.Width(), loaded.Height());
    FinishInstall();
    Reload1->setEnabled(true);
}

void TForm1::Load1Click(QObject*) {
    if (!od.Execute()) return;
    ClearThumbs();
    OpenPicture(od.FileName);
    // Also after a failed load: the new strip starts with the picture on screen.
    AddThumb();
}

void TForm1::Reload1Click(QObject*) { OpenPicture(od.FileName); }

void TForm1::PJFormDropFiles1DropFiles(QObject*) {
    const QStringList& names = PJFormDropFiles1->FileNames();
    const QString name = names.isEmpty() ? QString() : names.constFirst();
    if (!IsDroppablePicture(name)) return;
    try {
        ClearThumbs();
        OpenPicture(name);
        AddThumb();
    } catch (...) {
        Prompts::Current().Beep();
    }
}

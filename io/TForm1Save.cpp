// Saving the working picture as BMP or JPEG.
#include "app/TForm1.h"

#include "imaging/files/FileKinds.h"
#include "io/PictureFiles.h"

void TForm1::Save1Click(QObject*) {
    if (Image1->Picture().IsEmpty()) return;
    // Proposed: the file last opened through the open dialog, without its extension.
    sd.FileName = WithoutExtension(od.FileName);
    if (!sd.Execute()) return;
    SavePictureFile(Image1->Picture().Bitmap(), sd.FileName);
}

#pragma once
// Reaches the main window's private steps from tests.
#include "app/TForm1.h"

struct TForm1Access {
    static void ApplyBulge(TForm1& f, QPoint centre) { f.ApplyBulge(centre); }
    static void OpenPicture(TForm1& f, const QString& name) { f.OpenPicture(name); }
    static void AddThumb(TForm1& f) { f.AddThumb(); }
    static void ThumbClick(TForm1& f, QObject* thumb) { f.ThumbClick(thumb); }
};

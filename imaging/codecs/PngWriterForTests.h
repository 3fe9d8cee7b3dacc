#pragma once
// What only tests and benchmarks may ask of the PNG writer.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"

#include <QByteArray>

// writePng with bands of `bandRows` rows (at least 1) instead of bands sized
// for speed: for tests of how the bands join.
QByteArray writePngInBands(const Bitmap& picture, int bandRows, WorkProgress* progress = nullptr, int threads = 0);

// The writer's pool tasks that are compressing now, in the whole process.
int pngWriterTasksAtWork();

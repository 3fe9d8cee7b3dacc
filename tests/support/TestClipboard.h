#pragma once
// The clipboard the window tests give a window: Qt's own, which on the
// offscreen platform lives within the process.
#include "clipboard/QtClipboard.h"

inline QtClipboard& testClipboard() {
    static QtClipboard clipboard;
    return clipboard;
}

#pragma once
// Menu shortcuts written as key code plus 16384 for Ctrl (8192 for Shift,
// 32768 for Alt), the compact form the menu table uses.
#include <QKeySequence>

inline QKeySequence ShortcutFromCode(int code) {
    if (code == 0) return QKeySequence();
    int key = code & 0xFF;  // letters and digits share their key codes with ASCII
    if (code & 0x2000) key |= Qt::SHIFT;
    if (code & 0x4000) key |= Qt::CTRL;
    if (code & 0x8000) key |= Qt::ALT;
    return QKeySequence(key);
}

#pragma once
// What assistive technology is told about the window's own widgets, beyond
// what Qt says of any widget: the main window is a window, the picture view a
// canvas, each thumbnail a button that can be pressed and focused, and a
// button whose action has a shortcut names that shortcut.
//
// Their positions are Qt's logical ones, as for every widget Qt describes:
// on a scaled desktop Qt 6.4's AT-SPI bridge passes them on unscaled, and
// only the bridge can scale the whole tree alike (these interfaces alone
// would leave them inside parents measured in other units).
#include <QKeySequence>

class QAbstractButton;

// Registers the interfaces with Qt's accessibility; once is enough, more is harmless.
void installAccessibleInterfaces();

// Tells assistive technology that `shortcut` does what pressing `button` does,
// as the key binding of its Press action. The shortcut stays with the action
// that owns it; call this before the button is shown.
void announceShortcut(QAbstractButton& button, const QKeySequence& shortcut);

#pragma once
// Pointer buttons and the keys and buttons held during a pointer event.
#include <QFlags>
#include <QMouseEvent>

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

enum class TShift {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40
};
Q_DECLARE_FLAGS(TShiftState, TShift)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

// The state carried by a Qt pointer event.
inline TShiftState ShiftStateOf(const QMouseEvent& e) {
    TShiftState s;
    const auto mods = e.modifiers();
    if (mods & Qt::ShiftModifier) s |= TShift::ssShift;
    if (mods & Qt::AltModifier) s |= TShift::ssAlt;
    if (mods & Qt::ControlModifier) s |= TShift::ssCtrl;
    const auto buttons = e.buttons();
    if (buttons & Qt::LeftButton) s |= TShift::ssLeft;
    if (buttons & Qt::RightButton) s |= TShift::ssRight;
    if (buttons & Qt::MiddleButton) s |= TShift::ssMiddle;
    if (e.type() == QEvent::MouseButtonDblClick) s |= TShift::ssDouble;
    return s;
}

// The button a press or release names; other buttons count as the middle one.
inline TMouseButton MouseButtonOf(const QMouseEvent& e) {
    switch (e.button()) {
    case Qt::LeftButton: return TMouseButton::mbLeft;
    case Qt::RightButton: return TMouseButton::mbRight;
    default: return TMouseButton::mbMiddle;
    }
}

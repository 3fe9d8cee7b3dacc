#pragma once
// Asks for the desktop's visual style for the form's standard controls. Qt
// draws them in the desktop's style already; what remains is the guard that a
// form holds exactly one of these.
#include <QObject>

class TWinXP : public QObject {
    Q_OBJECT
public:
    // Fails with "Control parent must be a form!" when the owner is not a form,
    // and with "Only one instance of TWinXP allowed on form" when the form
    // already holds one; a failed creation leaves the owner as it was.
    explicit TWinXP(QObject* owner);
};

/*
 * Accepts only a form owner that holds no other instance.
 */
#include "platform/TWinXP.h"

#include "imaging/Error.h"
#include "platform/TForm.h"

TWinXP::TWinXP(QObject* owner) {
    setParent(owner);
    if (!qobject_cast<TForm*>(owner)) {
        setParent(nullptr);
        throw Error("Control parent must be a form!");
    }
    // The count includes this object, so more than one means the form already had one.
    if (owner->findChildren<TWinXP*>(Qt::FindDirectChildrenOnly).size() > 1) {
        setParent(nullptr);
        throw Error("Only one instance of TWinXP allowed on form");
    }
}

#pragma once
// What the open and save dialogs are shown with, and the name they return.
#include <QString>
#include <QStringList>

struct FileDialogSettings {
    // Filter in the "Description|pattern;pattern|…" form.
    QString filter;
    // 1-based index of the filter entry selected when the dialog opens.
    int filterIndex = 1;
    // Extension added to a typed name without one (no dot); empty for none.
    QString defaultSuffix;
    // The chosen name; also the name proposed when the dialog opens.
    QString fileName;

    // The filter as Qt's name filters, one entry per description.
    QStringList nameFilters() const;
};

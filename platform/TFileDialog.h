#pragma once
// The open and save dialogs as the form holds them: settings, the chosen file
// name, and Execute, which asks the user through the prompt seam (Prompts.h).
#include <QString>
#include <QStringList>

class TFileDialog {
public:
    // Filter in the "Description|pattern;pattern|…" form.
    QString Filter;
    // 1-based index of the filter entry selected when the dialog opens.
    int FilterIndex = 1;
    // Extension added to a typed name without one (no dot); empty for none.
    QString DefaultExt;
    // The chosen name; also the name proposed when the dialog opens.
    QString FileName;

    // The filter as Qt's name filters, one entry per description.
    QStringList QtNameFilters() const;

    virtual ~TFileDialog() = default;
    // Shows the dialog; true when the user confirmed a name (now in FileName).
    virtual bool Execute() = 0;
};

class TOpenDialog : public TFileDialog {
public:
    bool Execute() override;
};

class TSaveDialog : public TFileDialog {
public:
    bool Execute() override;
};

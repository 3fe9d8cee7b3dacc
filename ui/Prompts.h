#pragma once
// Everything that waits for the user in a modal window (file dialogs, message
// boxes) or makes a sound goes through this seam, so that tests answer in the
// user's place and never block on a modal window. The window is given the
// prompts it uses (MainWindow.h): the program gives it QtPrompts, a test its
// own.
#include <QString>

struct FileDialogSettings;

// The title of the window's message boxes and of the application.
inline const QString kApplicationTitle = QStringLiteral("Wobblegon");

class Prompts {
public:
    virtual ~Prompts() = default;

    // Shows the open or save dialog with its settings; on confirm stores the
    // chosen name (and filter) in them and returns true. Saving over a file
    // asks first; answered No, the save dialog stays open.
    virtual bool askOpenFileName(FileDialogSettings& dialog) = 0;
    virtual bool askSaveFileName(FileDialogSettings& dialog) = 0;
    // Message boxes belong to the main window (transient for it), are
    // application-modal and sit in the middle of the screen.
    // A plain message box: the application's title, no icon, one OK button.
    virtual void showMessage(const QString& text) = 0;
    // The error box of the default error handler: error icon, application title.
    virtual void showError(const QString& text) = 0;
    // The default system beep.
    virtual void beep() = 0;
};

// Qt's own dialogs, message boxes and beep.
class QtPrompts : public Prompts {
public:
    bool askOpenFileName(FileDialogSettings& dialog) override;
    bool askSaveFileName(FileDialogSettings& dialog) override;
    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    void beep() override;
};

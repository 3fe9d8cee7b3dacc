// Start-up: the application object, the main window, the event loop.
#include "clipboard/Clipboard.h"
#include "ui/MainWindow.h"
#include "ui/Prompts.h"

#include <QApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    // Without any display Qt would abort with a long explanation; say it in one line.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "wobblegon: no display found (DISPLAY is not set); start it from a desktop session.\n");
        return 1;
    }

    // Past a file-size limit (ulimit -f) a write should fail with EFBIG, so
    // that the save reports an error, instead of the signal killing the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // Qt's own dialogs and message boxes; they outlive the window.
    QtPrompts prompts;
    // The window follows the desktop's scale, fractional ones included (Qt's
    // default); the picture view paints in device pixels of its own.
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setApplicationVersion(QStringLiteral(WOBBLEGON_VERSION));
    // The application id: the desktop entry's name, the Wayland app id, the icon's name.
    QApplication::setDesktopFileName(QStringLiteral("org.wobblegon.wobblegon"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/wobblegon-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/wobblegon-256.png"), QSize(256, 256));
    QApplication::setWindowIcon(icon);

    // The platform's clipboard, with threads and connections of its own; it
    // lives inside the application object's life and outlives the window,
    // which deletes itself when closed, before exec() returns.
    const std::unique_ptr<Clipboard> clipboard = systemClipboard();

    auto* window = new MainWindow(prompts, *clipboard);
    window->show();
    return QApplication::exec();
}

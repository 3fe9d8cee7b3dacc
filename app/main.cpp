// Start-up: the application object, the main window, the event loop.
#include "ui/MainWindow.h"
#include "ui/Prompts.h"

#include <QApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    // One layout pixel is one screen pixel and one picture pixel is one screen
    // pixel, whatever the desktop's scale setting.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");

    // Without any display Qt would abort with a long explanation; say it in one line.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "wobblegon: no display found (DISPLAY is not set); start it from a desktop session.\n");
        return 1;
    }

    // Past a file-size limit (ulimit -f) a write should fail with EFBIG, so
    // that the save reports an error, instead of the signal killing the program.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setApplicationVersion(QStringLiteral(WOBBLEGON_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("wobblegon"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/wobblegon-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/wobblegon-256.png"), QSize(256, 256));
    QApplication::setWindowIcon(icon);

    auto* window = new MainWindow;
    window->show();
    return app.exec();
}

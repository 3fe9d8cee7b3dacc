#pragma once
// Answers Qt's own modal file dialog from inside its event loop, for tests of
// how the program sets the dialog up.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <functional>

// Runs `answer` on the file dialog once it is shown; `answer` must close it.
inline void whenFileDialogShows(std::function<void(QFileDialog&)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(*dialog);
        }
    });
    timer->start();
}

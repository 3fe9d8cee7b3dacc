// The window's editing commands: pointer gestures, the strength, Keep, Undo,
// the thumbnail strip, Stretch and Resize.
#include "ui/MainWindow.h"
#include "ui/PictureView.h"
#include "ui/StrengthSlider.h"
#include "ui/ThumbnailStrip.h"

#include <QAction>
#include <QLabel>

void MainWindow::bulgeAt(QPoint centre) {
    // The pass covers the view: the picture, or the stretched view's pixels.
    model_.bulge(centre, controls_.strengthSlider->value(), controls_.pictureView->pixelExtent());
}

void MainWindow::showStrength(int strength) {
    const QString number = QString::number(strength);
    controls_.strengthLabel->setText(number);
    controls_.strengthLabel->adjustSize();
    // A screen reader speaks the number that sighted users see.
    controls_.strengthLabel->setAccessibleName(QStringLiteral("Magnification %1").arg(number));
}

void MainWindow::bulgeAgain() {
    if (model_.hasPicture()) bulgeAt(model_.bulgeCentre());
}

void MainWindow::picturePressed(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    if (button == Qt::RightButton) return;  // the right button belongs to the context menu
    if (!model_.hasPicture() || controls_.pictureView->isStretched()) return;
    if (modifiers & Qt::ControlModifier)
        model_.startRubberBand(at);
    else
        bulgeAt(at);
}

void MainWindow::pictureMoved(QPoint at, Qt::KeyboardModifiers modifiers) {
    if (model_.hasPicture() && (modifiers & Qt::AltModifier)) bulgeAt(at);
    model_.moveRubberBand(at);
}

void MainWindow::pictureReleased(QPoint, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    if (!model_.hasPicture() || button == Qt::RightButton) return;
    // Ctrl let go first: the selection is dropped.
    model_.finishRubberBand(modifiers & Qt::ControlModifier);
}

void MainWindow::keep() { model_.keep(); }

void MainWindow::undo() { model_.undo(); }

void MainWindow::restoreKeptState(int index) { model_.restoreKeptState(index); }

void MainWindow::deleteThumbnails() { model_.trimKeptStates(); }

void MainWindow::setThumbnailsShown(bool shown) { controls_.thumbnailStrip->setVisible(shown); }

void MainWindow::setStretched(bool stretched) {
    controls_.resizeAction->setEnabled(stretched);
    controls_.pictureView->setStretched(stretched);
}

void MainWindow::resizePictureToView() {
    // With nothing to resample, or a view with no area (the window shrunk to
    // its smallest), Resize would only throw the picture away: it does nothing.
    if (!model_.resize(controls_.pictureView->pixelExtent())) return;
    controls_.stretchAction->setChecked(false);
    setStretched(false);
}

#pragma once
// The main window: the strength band at the top, the picture view with the
// thumbnail strip at its right, the Keep and Undo band at the bottom, and the
// context menu. It shows the editing model and turns input into its verbs;
// every slot runs under the default error handler.
#include "editing/EditingModel.h"
#include "ui/BusyWork.h"
#include "ui/FileDialogSettings.h"

#include <QWidget>

class Clipboard;
class FileDropTarget;
class PictureView;
class Prompts;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class StrengthSlider;
class ThumbnailStrip;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // The window's controls and actions, owned by the window.
    struct Controls {
        QFrame* strengthPanel = nullptr;
        QFrame* strengthFrame = nullptr;
        StrengthSlider* strengthSlider = nullptr;
        QLabel* strengthLabel = nullptr;
        QFrame* picturePanel = nullptr;
        QScrollArea* pictureArea = nullptr;
        PictureView* pictureView = nullptr;
        ThumbnailStrip* thumbnailStrip = nullptr;
        QFrame* buttonPanel = nullptr;
        QPushButton* keepButton = nullptr;
        QPushButton* undoButton = nullptr;
        QLabel* menuHintLabel = nullptr;
        QMenu* contextMenu = nullptr;
        QAction* openAction = nullptr;
        QAction* reloadAction = nullptr;
        QAction* saveAction = nullptr;
        QAction* copyAction = nullptr;
        QAction* pasteAction = nullptr;
        QAction* keepAction = nullptr;
        QAction* undoAction = nullptr;
        QAction* stretchAction = nullptr;
        QAction* resizeAction = nullptr;
        QAction* showThumbnailsAction = nullptr;
        QAction* deleteThumbnailsAction = nullptr;
        QAction* exitAction = nullptr;
        FileDropTarget* dropTarget = nullptr;
    };

    // The window asks and tells the user everything through `prompts`, and
    // copies and pastes through `clipboard`; both outlive it.
    MainWindow(Prompts& prompts, Clipboard& clipboard, QWidget* parent = nullptr);
    ~MainWindow() override;

    Prompts& prompts() const { return prompts_; }
    // How long work runs before the busy cursor and the progress dialog show
    // (tests shorten them).
    void setBusyDelays(BusyDelays delays) { busyDelays_ = delays; }

    const Controls& controls() const { return controls_; }
    EditingModel& model() { return model_; }
    const EditingModel& model() const { return model_; }
    // The open dialog's settings: its name is the current file, which Reload
    // reads again and Save proposes.
    FileDialogSettings& openDialog() { return openDialog_; }

public Q_SLOTS:
    void open();
    void reload();
    void openDroppedFiles(const QStringList& fileNames);
    void save();
    void copyToClipboard();
    void pasteFromClipboard();
    void keep();
    void undo();
    void restoreKeptState(int index);
    void setStretched(bool stretched);
    void resizePictureToView();
    void setThumbnailsShown(bool shown);
    void deleteThumbnails();

protected:
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void createActions();
    void connectControls();
    // Opens the context menu at the focused widget, as the menu key does.
    void openContextMenuFromKeyboard();

    // Opens the file as the new picture; false when it was not opened: a
    // failure to read it is shown in a message box, and a failure or a
    // cancel leaves everything as it was.
    bool openPicture(const QString& fileName);
    void bulgeAt(QPoint centre);
    void showStrength(int strength);
    void bulgeAgain();
    void picturePressed(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void pictureMoved(QPoint at, Qt::KeyboardModifiers modifiers);
    void pictureReleased(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

    Prompts& prompts_;
    Clipboard& clipboard_;
    BusyDelays busyDelays_;
    EditingModel model_;
    Controls controls_;
    FileDialogSettings openDialog_;
    FileDialogSettings saveDialog_;
};

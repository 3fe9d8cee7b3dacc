#pragma once
// The main window: its controls, context menu and components, the picture
// state that every command shares, and the event handlers. The handlers are
// defined beside the subsystem they serve (warp/, io/, history/, view/).
#include "platform/TFileDialog.h"
#include "platform/TForm.h"
#include "platform/TImage.h"
#include "platform/TShiftState.h"

#include <QPoint>

#include <functional>

class QAction;
class QBoxLayout;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class TPJFormDropFiles;
class TPanel;
class TRxSlider;
class TScrollBox;
class TWinXP;

class TForm1 : public TForm {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls and components, owned by the window.
    TOpenDialog od;
    TPanel* Panel1 = nullptr;
    TPanel* Panel2 = nullptr;
    TPanel* Panel3 = nullptr;
    TImage* Image2 = nullptr;
    TRxSlider* RxSlider1 = nullptr;
    TSaveDialog sd;
    TWinXP* WinXP1 = nullptr;
    QMenu* RxPopupMenu1 = nullptr;
    QAction* Load1 = nullptr;
    QAction* Reload1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    QAction* Keep1 = nullptr;
    QAction* Undo1 = nullptr;
    QAction* EXIT1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QAction* Stretch1 = nullptr;
    QAction* Resize1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    TScrollBox* ScrollBox1 = nullptr;
    TImage* Image1 = nullptr;
    TScrollBox* ScrollBox2 = nullptr;
    QAction* DeleteThumbs1 = nullptr;
    QAction* ShowThumbs1 = nullptr;
    QFrame* Bevel1 = nullptr;
    TPJFormDropFiles* PJFormDropFiles1 = nullptr;

    // The rubber band's anchor (X0, Y0) and moving corner (X1, Y1), in picture
    // coordinates.
    int RubberX0 = 0;
    int RubberY0 = 0;
    int RubberX1 = 0;
    int RubberY1 = 0;

    // The centre of the last bulge; the slider bulges here again.
    QPoint BulgeCentre{0, 0};
    // Number and slot of the next thumbnail.
    int ThumbCount = 0;
    // The thumbnail AddThumb made last (not owned).
    TImage* LastThumb = nullptr;
    // A Ctrl-drag rubber band is in progress.
    bool Rubberbanding = false;

    // Event handlers.
    void FormCreate(QObject* Sender);
    void EXIT1Click(QObject* Sender);
    void Load1Click(QObject* Sender);
    void Reload1Click(QObject* Sender);
    void Save1Click(QObject* Sender);
    void Copy1Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void Paste1Click(QObject* Sender);
    void Keep1Click(QObject* Sender);
    void Undo1Click(QObject* Sender);
    void Stretch1Click(QObject* Sender);
    void Resize1Click(QObject* Sender);
    void ShowThumbs1Click(QObject* Sender);
    void DeleteThumbs1Click(QObject* Sender);
    void RxSlider1Change(QObject* Sender);
    void RxSlider1MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Image1MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Image1MouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
    void Image1MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void PJFormDropFiles1DropFiles(QObject* Sender);

    // Shared picture operations.
    // The install sequence: both picture controls follow their picture's size
    // while the caller replaces the working picture, then the kept picture
    // becomes a copy of it. If the replacement throws, the rest is skipped.
    void InstallPicture(const std::function<void()>& replaceWorking);
    void BeginInstall();  // AutoSize on for Image1, then Image2
    void FinishInstall();  // kept := working, AutoSize off for Image1, then Image2
    // The 24-bit redraw: a new white 24-bit bitmap of width × height with the
    // source drawn at (0, 0) at its own size becomes the working picture.
    void Redraw24(const TPicture& source, int width, int height);
    // Empties the thumbnail strip.
    void ClearThumbs();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend struct TForm1Access;  // tests reach the private steps directly

    void CreateControls();
    void CreateMenu();
    void BindEvents();

    void ApplyBulge(QPoint centre);
    void OpenPicture(const QString& fileName);
    void AddThumb();
    void ThumbClick(QObject* Sender);
};

/*
 * Builds the main window: the constructor creates the controls, the popup menu and the two
 * components, wires their events to the handlers, sizes and centres the window, and then runs
 * FormCreate under the error guard. BindEvents has to come after CreateControls, CreateMenu and
 * the two component allocations, because it connects to the pointers those steps fill in. Menu
 * items and the Keep and Undo buttons share handlers through one binding. A context-menu request
 * on the window pops up that same menu at the pointer.
 */
#include "app/TForm1.h"

#include "platform/Align.h"
#include "platform/Application.h"
#include "platform/MenuShortcut.h"
#include "platform/TPJFormDropFiles.h"
#include "platform/TPanel.h"
#include "platform/TRxSlider.h"
#include "platform/TScrollBox.h"
#include "platform/TWinXP.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <type_traits>

namespace {

// Places a label with its top-left corner at (left, top) and sizes it to its caption. The parent
// owns the label.
QLabel* MakeLabel(QWidget* parent, const QString& caption, int left, int top) {
    auto* label = new QLabel(caption, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The caption also becomes the accessible name, so a screen reader announces the button by its
// visible text.
QPushButton* MakeButton(QWidget* parent, const QString& caption, const QRect& bounds) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(bounds);
    button->setAccessibleName(caption);
    return button;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Wobblegon "));
    // The desktop's sans serif at 11 pixels; layout pixels are screen pixels.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    setFont(font);
    // The window's colour is the desktop's button face: the Window role of
    // Qt's palettes, against which labels draw in WindowText.
    setAutoFillBackground(true);

    // BindEvents connects to the controls and actions these two create and to both components, so
    // it must follow all four steps.
    CreateControls();
    CreateMenu();
    WinXP1 = new TWinXP(this);
    PJFormDropFiles1 = new TPJFormDropFiles(this);
    BindEvents();

    // The window is resized before it is centred, because the offset uses the final width and
    // height. For example, a 1920 × 1080 screen has its centre at (959, 539), so with 420 × 337
    // the top-left corner lands at (749, 371).
    resize(420, 337);
    setMinimumSize(130, 50);
    // When screen() returns null the window keeps its default position.
    if (QScreen* s = screen()) {
        const QRect area = s->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // FormCreate runs last, once the slider exists, so Label2 can show the slider's starting
    // value.
    Application::Guarded([this] { FormCreate(this); });
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    // Each filter is a description|pattern pair separated by bars. The open dialog's first entry
    // accepts both formats, while the save dialog offers one format per entry.
    od.Filter = QStringLiteral("Graphic Files|*.bmp;*.jpg|Bitmap (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg");
    sd.Filter = QStringLiteral("Bitmap (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg");
    sd.DefaultExt = QStringLiteral("bmp");

    // Top band: the strength slider and its value, in red.
    Panel2 = new TPanel(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->resize(420, 43);
    // Only WindowText turns red, so the labels inside Panel2, such as Label2, draw in red.
    QPalette red = Panel2->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Panel2->setPalette(red);
    // Panel2 claims the top band, Panel1 the bottom band, and Panel3 takes whatever height
    // remains.
    SetAlign(Panel2, TAlign::alTop);

    Bevel1 = new QFrame(Panel2);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(4, 3, 241, 36);

    RxSlider1 = new TRxSlider(Panel2);
    RxSlider1->setObjectName(QStringLiteral("RxSlider1"));
    RxSlider1->setGeometry(7, 5, 200, 29);
    RxSlider1->setToolTip(QStringLiteral("Change magnification "));
    RxSlider1->setAccessibleName(QStringLiteral("Change magnification"));

    // The label sits just right of the slider (7 + 200 = 207). It reads 35 until FormCreate
    // replaces the text with the slider's value.
    Label2 = MakeLabel(Panel2, QStringLiteral("35"), 207, 12);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAccessibleName(QStringLiteral("Magnification"));

    // Bottom band: Keep, Undo and the hint about the menu.
    Panel1 = new TPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->resize(420, 31);
    SetAlign(Panel1, TAlign::alBottom);
    Button1 = MakeButton(Panel1, QStringLiteral("Keep"), QRect(12, 3, 65, 24));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = MakeButton(Panel1, QStringLiteral("Undo"), QRect(80, 3, 65, 24));
    Button2->setObjectName(QStringLiteral("Button2"));
    Label1 = MakeLabel(Panel1, QStringLiteral("Menu on right click"), 152, 8);
    Label1->setObjectName(QStringLiteral("Label1"));

    // The rest: the picture area and the thumbnail strip at its right.
    Panel3 = new TPanel(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    SetAlign(Panel3, TAlign::alClient);

    // Image2 is hidden and placed beyond the 420-pixel width. Only its picture is used, as the
    // kept copy that FinishInstall assigns.
    Image2 = new TImage(Panel3);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(576, 128, 65, 59);
    Image2->SetStretch(true);
    Image2->hide();

    ScrollBox2 = new TScrollBox(Panel3);
    ScrollBox2->setObjectName(QStringLiteral("ScrollBox2"));
    ScrollBox2->setAccessibleName(QStringLiteral("Thumbnails"));
    ScrollBox2->resize(54, 261);
    ScrollBox2->Content();
    // The thumbnail strip takes the right 54 pixels of Panel3, and ScrollBox1 fills the rest.
    SetAlign(ScrollBox2, TAlign::alRight);

    ScrollBox1 = new TScrollBox(Panel3);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setAccessibleName(QStringLiteral("Picture"));
    SetAlign(ScrollBox1, TAlign::alClient);

    // Image1 is created without a parent; setWidget puts it inside ScrollBox1, which scrolls it
    // when it is larger than the visible area.
    Image1 = new TImage;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->resize(128, 136);
    Image1->SetStretch(true);
    Image1->setAccessibleName(QStringLiteral("Click to create distortion"));
    Image1->setMouseTracking(true);  // an Alt-move bulges with no button down
    ScrollBox1->setWidget(Image1);

    // Tab moves from Keep to Undo and then to the slider.
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, RxSlider1);
}

void TForm1::CreateMenu() {
    RxPopupMenu1 = new QMenu(this);
    RxPopupMenu1->setObjectName(QStringLiteral("RxPopupMenu1"));
    struct Item {
        QAction** action;
        const char* name;
        const char* caption;
        int shortcut;  // key code + 16384 for Ctrl
        bool enabled;
        bool autoCheck;
        bool checked;
    };
    // Each nonzero shortcut is Ctrl plus one letter, e.g. 16460 = 16384 + 76, the code of L. The
    // thumbnail and exit items pass 0. Reload and Resize start disabled, and Show Thumbs starts
    // checked.
    const Item items[] = {
        {&Load1, "Load1", "&Load", 16460, true, false, false},
        {&Reload1, "Reload1", "&Reload", 16466, false, false, false},
        {&Save1, "Save1", "&Save", 16467, true, false, false},
        {&Copy1, "Copy1", "&Copy", 16451, true, false, false},
        {&Paste1, "Paste1", "Paste", 16470, true, false, false},
        {&Keep1, "Keep1", "&Keep", 16459, true, false, false},
        {&Undo1, "Undo1", "&Undo", 16469, true, false, false},
        {&Stretch1, "Stretch1", "S&tretch", 16468, true, true, false},
        {&Resize1, "Resize1", "R&esize", 16453, false, false, false},
        {&ShowThumbs1, "ShowThumbs1", "Show Thumbs", 0, true, true, true},
        {&DeleteThumbs1, "DeleteThumbs1", "Delete Thumbs", 0, true, false, false},
        {&EXIT1, "EXIT1", "EXIT", 0, true, false, false},
    };
    // The loop writes each created action into the field the row points at, so one added row
    // creates, names and registers a new item that BindEvents can then use.
    for (const Item& item : items) {
        auto* action = new QAction(QString::fromUtf8(item.caption), this);
        action->setObjectName(QString::fromUtf8(item.name));
        action->setShortcut(ShortcutFromCode(item.shortcut));
        action->setEnabled(item.enabled);
        action->setCheckable(item.autoCheck);
        action->setChecked(item.checked);
        RxPopupMenu1->addAction(action);
        addAction(action);  // the shortcut works while the window is active
        *item.action = action;
    }
}

void TForm1::BindEvents() {
    // Each handler runs under the default error handler; a checkable item has
    // flipped its tick by the time its handler runs.
    // One binding for menu items and buttons: the sender's click signal runs
    // the handler, with the sender, under the error guard.
    auto bind = [this](auto* sender, void (TForm1::*handler)(QObject*)) {
        using Sender = std::remove_pointer_t<decltype(sender)>;
        // The signal is chosen at compile time: a QAction connects through triggered, and any
        // other sender is treated as a QPushButton and uses clicked.
        const auto clicked = [] {
            if constexpr (std::is_same_v<Sender, QAction>)
                return &QAction::triggered;
            else
                return &QPushButton::clicked;
        }();
        // Using this as the context object means the connection is dropped when the window is
        // destroyed. The handler always receives the original sender.
        connect(sender, clicked, this,
                [this, sender, handler] { Application::Guarded([&] { (this->*handler)(sender); }); });
    };
    bind(Load1, &TForm1::Load1Click);
    bind(Reload1, &TForm1::Reload1Click);
    bind(Save1, &TForm1::Save1Click);
    bind(Copy1, &TForm1::Copy1Click);
    bind(Paste1, &TForm1::Paste1Click);
    bind(Keep1, &TForm1::Keep1Click);
    bind(Undo1, &TForm1::Undo1Click);
    bind(Stretch1, &TForm1::Stretch1Click);
    bind(Resize1, &TForm1::Resize1Click);
    bind(ShowThumbs1, &TForm1::ShowThumbs1Click);
    bind(DeleteThumbs1, &TForm1::DeleteThumbs1Click);
    bind(EXIT1, &TForm1::EXIT1Click);

    // The buttons reuse the Keep and Undo menu handlers, so each button does exactly what its menu
    // item does.
    bind(Button1, &TForm1::Keep1Click);
    bind(Button2, &TForm1::Undo1Click);

    // The slider, the image and the drop component report through callback members rather than
    // signals. Each callback forwards all its arguments to the matching handler.
    RxSlider1->OnChange = [this](QObject* s) { RxSlider1Change(s); };
    RxSlider1->OnMouseUp = [this](QObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        RxSlider1MouseUp(s, b, sh, x, y);
    };
    Image1->OnMouseDown = [this](QObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        Image1MouseDown(s, b, sh, x, y);
    };
    Image1->OnMouseMove = [this](QObject* s, TShiftState sh, int x, int y) { Image1MouseMove(s, sh, x, y); };
    Image1->OnMouseUp = [this](QObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        Image1MouseUp(s, b, sh, x, y);
    };
    PJFormDropFiles1->OnDropFiles = [this](QObject* s) { PJFormDropFiles1DropFiles(s); };
}

// Shows the slider's current value in Label2 and resizes the label to fit the new text.
void TForm1::FormCreate(QObject*) {
    Label2->setText(QString::number(RxSlider1->Value()));
    Label2->adjustSize();
    // Qt paints every widget off screen first and shows it in one piece.
}

// Closing goes through closeEvent, which marks the window for deletion.
void TForm1::EXIT1Click(QObject*) { close(); }

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing frees the window with every control and thumbnail on it; as the
    // main window, that ends the program. Nothing asks to save first.
    setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}

// Any context-menu request that reaches the window opens the shared menu at the pointer's screen
// position. Accepting the event keeps it from travelling on to the parent.
void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    RxPopupMenu1->popup(event->globalPos());
    event->accept();
}

#include "ui/MainWindow.h"
#include "ui/BusyWork.h"

#include "ui/AccessibleInterfaces.h"
#include "ui/ErrorReporting.h"
#include "ui/FileDropTarget.h"
#include "ui/FocusFramedScrollArea.h"
#include "ui/PictureView.h"
#include "ui/StrengthSlider.h"
#include "ui/ThumbnailStrip.h"

#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>

#include <algorithm>
#include <iterator>

namespace {

// A band or area of the window: a raised edge one pixel wide, no caption.
QFrame* newPanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromUtf8(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setAutoFillBackground(true);
    return panel;
}

QLabel* newLabel(QWidget* parent, const char* name, const QString& caption, QPoint at) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->move(at);
    label->adjustSize();
    return label;
}

QPushButton* newButton(QWidget* parent, const char* name, const QString& caption, const QRect& bounds) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(bounds);
    button->setAccessibleName(caption);
    return button;
}

// A box layout that adds no margins or spacing: the panels' edges and the
// fixed band heights give the window its geometry.
template <class Layout>
Layout* newTightLayout(QWidget* parent) {
    auto* layout = new Layout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

MainWindow::MainWindow(Prompts& prompts, Clipboard& clipboard, QWidget* parent)
    : QWidget(parent), prompts_(prompts), clipboard_(clipboard) {
    installAccessibleInterfaces();
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Wobblegon "));
    // The desktop's sans serif at 11 pixels; on a scaled desktop Qt scales
    // every layout pixel, text included.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    setFont(font);
    // The window's colour is the desktop's button face: the Window role of
    // Qt's palettes, against which labels draw in WindowText.
    setAutoFillBackground(true);

    openDialog_.filter = QStringLiteral("Graphic Files|*.bmp;*.jpg|Bitmap (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg");
    saveDialog_.filter = QStringLiteral("Bitmap (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg");
    saveDialog_.defaultSuffix = QStringLiteral("bmp");

    createControls();
    createActions();
    controls_.dropTarget = new FileDropTarget(this);
    connectControls();

    resize(420, 337);
    setMinimumSize(130, 50);
    if (QScreen* s = screen()) move(s->geometry().center() - QPoint(width() / 2, height() / 2));
}

MainWindow::~MainWindow() = default;

void MainWindow::createControls() {
    Controls& c = controls_;
    auto* column = newTightLayout<QVBoxLayout>(this);
    // The bands keep their heights however small the window gets.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    // Top band: the strength slider and its value, in red.
    c.strengthPanel = newPanel(this, "strengthPanel");
    c.strengthPanel->setFixedHeight(43);
    QPalette red = c.strengthPanel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    c.strengthPanel->setPalette(red);
    c.strengthFrame = new QFrame(c.strengthPanel);
    c.strengthFrame->setObjectName(QStringLiteral("strengthFrame"));
    c.strengthFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    c.strengthFrame->setGeometry(4, 3, 241, 36);
    c.strengthSlider = new StrengthSlider(c.strengthPanel);
    c.strengthSlider->setObjectName(QStringLiteral("strengthSlider"));
    c.strengthSlider->setGeometry(7, 5, 200, 29);
    c.strengthSlider->setToolTip(QStringLiteral("Change magnification "));
    c.strengthSlider->setAccessibleName(QStringLiteral("Change magnification"));
    c.strengthSlider->setAccessibleDescription(QStringLiteral("Sets how strongly the lens magnifies"));
    c.strengthLabel = newLabel(c.strengthPanel, "strengthLabel", QString(), QPoint(207, 12));
    // The number labels the slider for assistive technology (it has no mnemonic).
    c.strengthLabel->setBuddy(c.strengthSlider);
    showStrength(c.strengthSlider->value());

    // The middle: the picture area and the thumbnail strip at its right.
    c.picturePanel = newPanel(this, "picturePanel");
    // The picture area takes what the bands leave, down to nothing.
    c.picturePanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* row = newTightLayout<QHBoxLayout>(c.picturePanel);
    c.pictureArea = new FocusFramedScrollArea(c.picturePanel);
    c.pictureArea->setObjectName(QStringLiteral("pictureArea"));
    c.pictureArea->setAccessibleName(QStringLiteral("Picture"));
    c.pictureArea->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    c.pictureArea->setLineWidth(2);
    c.pictureArea->setFocusPolicy(Qt::NoFocus);
    c.pictureArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c.pictureView = new PictureView(model_, *c.pictureArea);
    c.pictureView->setObjectName(QStringLiteral("pictureView"));
    // The view names itself after what it shows; this says what to do with it.
    c.pictureView->setAccessibleDescription(QStringLiteral("Click to create distortion"));
    c.pictureView->resize(128, 136);
    c.thumbnailStrip = new ThumbnailStrip(model_, c.picturePanel);
    c.thumbnailStrip->setObjectName(QStringLiteral("thumbnailStrip"));
    c.thumbnailStrip->setAccessibleName(QStringLiteral("Thumbnails"));
    row->addWidget(c.pictureArea, 1);
    row->addWidget(c.thumbnailStrip);

    // Bottom band: Keep, Undo and the hint about the menu.
    c.buttonPanel = newPanel(this, "buttonPanel");
    c.buttonPanel->setFixedHeight(31);
    c.keepButton = newButton(c.buttonPanel, "keepButton", QStringLiteral("Keep"), QRect(12, 3, 65, 24));
    c.undoButton = newButton(c.buttonPanel, "undoButton", QStringLiteral("Undo"), QRect(80, 3, 65, 24));
    c.menuHintLabel = newLabel(c.buttonPanel, "menuHintLabel", QStringLiteral("Menu on right click"), QPoint(152, 8));

    column->addWidget(c.strengthPanel);
    column->addWidget(c.picturePanel, 1);
    column->addWidget(c.buttonPanel);
}

bool MainWindow::focusNextPrevChild(bool next) {
    // Tab goes round the window top to bottom: the slider, the picture, the
    // strip (one stop, at its current thumbnail), Keep and Undo. Widgets come
    // and go in the strip, so the order is spelt out here rather than kept in
    // Qt's focus chain. The slider, created first, has the focus at start.
    const Controls& c = controls_;
    QWidget* const stops[] = {c.strengthSlider, c.pictureView, c.thumbnailStrip->currentThumbnail(), c.keepButton,
                              c.undoButton};
    constexpr int count = std::size(stops);
    QWidget* focused = focusWidget();
    if (focused && c.thumbnailStrip->isAncestorOf(focused)) focused = stops[2];
    const int at = static_cast<int>(std::find(std::begin(stops), std::end(stops), focused) - std::begin(stops));
    if (!focused || at == count) return QWidget::focusNextPrevChild(next);
    for (int step = 1; step < count; ++step) {
        QWidget* stop = stops[(at + (next ? step : count - step)) % count];
        if (stop && stop->isVisibleTo(this) && stop->isEnabled()) {
            stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void MainWindow::createActions() {
    Controls& c = controls_;
    c.contextMenu = new QMenu(this);
    c.contextMenu->setObjectName(QStringLiteral("contextMenu"));
    struct Item {
        QAction** action;
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        bool enabled;
        bool checkable;
        bool checked;
    };
    const Item items[] = {
        {&c.openAction, "openAction", "&Load", QKeySequence(Qt::CTRL | Qt::Key_L), true, false, false},
        {&c.reloadAction, "reloadAction", "&Reload", QKeySequence(Qt::CTRL | Qt::Key_R), false, false, false},
        {&c.saveAction, "saveAction", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S), true, false, false},
        {&c.copyAction, "copyAction", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), true, false, false},
        {&c.pasteAction, "pasteAction", "Paste", QKeySequence(Qt::CTRL | Qt::Key_V), true, false, false},
        {&c.keepAction, "keepAction", "&Keep", QKeySequence(Qt::CTRL | Qt::Key_K), true, false, false},
        {&c.undoAction, "undoAction", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_U), true, false, false},
        {&c.stretchAction, "stretchAction", "S&tretch", QKeySequence(Qt::CTRL | Qt::Key_T), true, true, false},
        {&c.resizeAction, "resizeAction", "R&esize", QKeySequence(Qt::CTRL | Qt::Key_E), false, false, false},
        {&c.showThumbnailsAction, "showThumbnailsAction", "Show Thumbs", QKeySequence(), true, true, true},
        {&c.deleteThumbnailsAction, "deleteThumbnailsAction", "Delete Thumbs", QKeySequence(), true, false, false},
        {&c.exitAction, "exitAction", "EXIT", QKeySequence(), true, false, false},
    };
    for (const Item& item : items) {
        auto* action = new QAction(QString::fromUtf8(item.caption), this);
        action->setObjectName(QString::fromUtf8(item.name));
        action->setShortcut(item.shortcut);
        action->setEnabled(item.enabled);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        c.contextMenu->addAction(action);
        addAction(action);  // the shortcut works while the window is active
        *item.action = action;
    }
    // Keep and Undo do what their actions do: a screen reader names the shortcuts with them.
    announceShortcut(*c.keepButton, c.keepAction->shortcut());
    announceShortcut(*c.undoButton, c.undoAction->shortcut());
    // Shift+F10 is the menu key's stand-in on keyboards without one.
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, &MainWindow::openContextMenuFromKeyboard);
}

void MainWindow::connectControls() {
    const Controls& c = controls_;
    // A checkable action has flipped its tick by the time its slot runs.
    connectReportingErrors(c.openAction, &QAction::triggered, this, &MainWindow::open);
    connectReportingErrors(c.reloadAction, &QAction::triggered, this, &MainWindow::reload);
    connectReportingErrors(c.saveAction, &QAction::triggered, this, &MainWindow::save);
    connectReportingErrors(c.copyAction, &QAction::triggered, this, &MainWindow::copyToClipboard);
    connectReportingErrors(c.pasteAction, &QAction::triggered, this, &MainWindow::pasteFromClipboard);
    connectReportingErrors(c.keepAction, &QAction::triggered, this, &MainWindow::keep);
    connectReportingErrors(c.undoAction, &QAction::triggered, this, &MainWindow::undo);
    connectReportingErrors(c.stretchAction, &QAction::triggered, this, &MainWindow::setStretched);
    connectReportingErrors(c.resizeAction, &QAction::triggered, this, &MainWindow::resizePictureToView);
    connectReportingErrors(c.showThumbnailsAction, &QAction::triggered, this, &MainWindow::setThumbnailsShown);
    connectReportingErrors(c.deleteThumbnailsAction, &QAction::triggered, this, &MainWindow::deleteThumbnails);
    connect(c.exitAction, &QAction::triggered, this, &QWidget::close);
    connectReportingErrors(c.keepButton, &QPushButton::clicked, this, &MainWindow::keep);
    connectReportingErrors(c.undoButton, &QPushButton::clicked, this, &MainWindow::undo);

    connectReportingErrors(c.strengthSlider, &StrengthSlider::strengthChanged, this, &MainWindow::showStrength);
    connectReportingErrors(c.strengthSlider, &StrengthSlider::strengthChanged, this, &MainWindow::bulgeAgain);
    connectReportingErrors(c.strengthSlider, &StrengthSlider::released, this, &MainWindow::bulgeAgain);
    connectReportingErrors(c.pictureView, &PictureView::pressed, this, &MainWindow::picturePressed);
    connectReportingErrors(c.pictureView, &PictureView::moved, this, &MainWindow::pictureMoved);
    connectReportingErrors(c.pictureView, &PictureView::released, this, &MainWindow::pictureReleased);
    connectReportingErrors(c.thumbnailStrip, &ThumbnailStrip::thumbnailClicked, this, &MainWindow::restoreKeptState);
    // A drop answers its own errors (with a beep).
    connect(c.dropTarget, &FileDropTarget::filesDropped, this, &MainWindow::openDroppedFiles);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Long work is stopped first, leaving files and pictures as they were;
    // the window closes once it has ended.
    if (BusyWork::running()) {
        BusyWork::cancelAndClose(this);
        event->ignore();
        return;
    }
    // Closing frees the window with every control and thumbnail on it; as the
    // main window, that ends the program. Nothing asks to save first.
    setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    controls_.contextMenu->popup(event->globalPos());
    event->accept();
}

void MainWindow::openContextMenuFromKeyboard() {
    // What Qt makes of the menu key: a context menu event for the focused
    // widget at the middle of its cursor rectangle, passed up to the window.
    QWidget* target = focusWidget() ? focusWidget() : this;
    const QPoint at = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
    QCoreApplication::sendEvent(target, &event);
}

/*
 * Runs a library's main window: its saved frame, its toolbar with search field and import menu,
 * and the way it closes. The constructor places the window and fills the toolbar's space with an
 * empty one; installMainView() later puts in the main view and the real toolbar. Toolbar and menu
 * items carry their command's selector as object name and send it through CommandRouter, which
 * also decides how they look. The search string lives in commands(), and the field and that string
 * are kept equal in both directions. prepareClose() saves the frame before the main view is let
 * go.
 */
#include "gui/window/MVKelvaraWindowController.h"

#include "gui/window/MVSelectedDocumentProviding.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/library/LibraryInfo.h"
#include "gui/ui/InterfaceLocalization.h"
#include "gui/ui/MVTableView.h"
#include "gui/ui/MxView.h"
#include "gui/ui/MxViewController.h"
#include "gui/ui/ViewTags.h"
#include "gui/window/CommandRouter.h"
#include "gui/window/LibraryCommandTarget.h"
#include "gui/window/MVContentViewController.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVMainSplitViewController.h"
#include "gui/window/MVMainViewController.h"
#include "gui/window/MVSidebarViewController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace kelvara {
namespace {

// The size before a saved frame or the first-run size applies; it stays when neither does. It is
// also the least first-run size, unless the screen is smaller.
const QSize kInterfaceSize(1100, 700);
const double kMaximumWidth = 2000;
const double kMaximumHeight = 1300;

// The toolbar's commands: title (an interface text) and command.
const std::pair<const char *, Command> kToolbarItems[] = {
    {"Import", Command::ImportMenu},
    {"New Entry", Command::NewEntry},
    {"Export", Command::Export},
    {"Report", Command::Report},
};

// The import menu's items: title (an interface text) and command; a null
// title separates.
const std::pair<const char *, std::optional<Command>> kImportMenuItems[] = {
    {"Import Files...", Command::Import},
    {"Import Clipboard", Command::Paste},
    {nullptr, std::nullopt},
    {"placeholder.help", Command::OpenImportHelpPage},
};

} // namespace

// restoreFrame() and sizeWindowOnFirstRun() exclude each other: the first needs a saved string,
// the second returns when there is one. The toolbar does not exist yet, so validateToolbar() does
// nothing until makeToolbar() has run.
MVKelvaraWindowController::MVKelvaraWindowController(const std::shared_ptr<Library> &library, ScreenArea screenArea)
    : LibraryOverlayWindowController(library, new MVKelvaraWindow),
      m_screenArea(std::move(screenArea)),
      m_frameAutosaveName(defaultFrameAutosaveName())
{
    MVKelvaraWindow *window = kelvaraWindow();
    window->setWindowController(this);
    window->setWindowTitle(library ? libraryDisplayName(*library) : QString());
    window->resize(kInterfaceSize);
    m_libraryTarget = new LibraryCommandTarget(commands(), this);
    m_frameSaveTimer.setSingleShot(true);
    // Each move or resize starts the 500 ms anew, so dragging the window writes the frame once,
    // after it comes to rest.
    m_frameSaveTimer.setInterval(500);
    connect(&m_frameSaveTimer, &QTimer::timeout, this, [this] { saveFrame(); });
    restoreFrame();
    sizeWindowOnFirstRun();
    // The toolbar's room in the title area while the library loads.
    m_loadingToolbar = new QToolBar(window);
    m_loadingToolbar->setMovable(false);
    window->addToolBar(m_loadingToolbar);

    m_windowObservers.addObserver(QString(mx_didChangeSearchString), NotificationCenter::Delivery::Main,
                                  [this](const Notification &) {
                                      // A text that is already equal must not be set: setText()
                                      // moves the cursor to the end and clears the field's undo
                                      // history, which would disturb someone typing in the middle
                                      // of the text.
                                      if (m_searchField && m_searchField->text() != searchString())
                                          m_searchField->setText(searchString());
                                  });
    m_windowObservers.addObserver(QString(mx_didUpdateDocumentsSelection), NotificationCenter::Delivery::Main,
                                  [this](const Notification &) { validateToolbar(); });
    m_connections.append(connect(qApp, &QApplication::focusChanged, this, [this] { validateToolbar(); }));
    if (library)
        connect(library.get(), &Library::libraryStateDidChange, this, [this] { validateToolbar(); });
}

MVKelvaraWindowController::~MVKelvaraWindowController()
{
    // Cut here because QObject's own destructor would do it only after this class's members are
    // gone, and a focus change in between would run validateToolbar() on them.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_windowObservers.removeObservers();
    log.info(QStringLiteral("#win #deinit"));
}

MVKelvaraWindow *MVKelvaraWindowController::kelvaraWindow() const { return qobject_cast<MVKelvaraWindow *>(window()); }

MxView *MVKelvaraWindowController::mainView() const
{
    MVKelvaraWindow *window = kelvaraWindow();
    return window ? window->mainView() : nullptr;
}

QObject *MVKelvaraWindowController::libraryCommandTarget() const { return m_libraryTarget; }

QObject *MVKelvaraWindowController::windowObject() const { return window(); }

// Asks whatever controller the main view holds now, so the answer is none before
// installMainView(), after closing, or when that controller does not provide a selection.
std::optional<QString> MVKelvaraWindowController::selectedDocumentUID() const
{
    MxView *view = mainView();
    const auto *main = view ? dynamic_cast<const MVSelectedDocumentProviding *>(view->viewController()) : nullptr;
    return main ? main->selectedDocumentUID() : std::nullopt;
}

// Without a library the search string reads as empty, and setting one is dropped.
QString MVKelvaraWindowController::searchString() { return library() ? commands().searchString() : QString(); }

void MVKelvaraWindowController::setSearchString(const QString &text)
{
    if (library())
        commands().setSearchString(text);
}

// --- Frame ---------------------------------------------------------------------------------

QString MVKelvaraWindowController::defaultFrameAutosaveName() { return QStringLiteral("MVKelvaraWindow"); }

QString MVKelvaraWindowController::frameDefaultsKey(const QString &name) { return QStringLiteral("NSWindow Frame ") + name; }

// Takes 90% of the visible area, but at least `size`, and at most the area itself and the maximum,
// centred. With a size of 1100x700, an area of 1920x1080 at the origin gives 1728x972 at (96, 54);
// one of 2560x1440 gives 2000x1296, the width being capped; one of 1024x640 is filled completely.
QRectF MVKelvaraWindowController::firstRunFrame(const QRectF &visible, const QSizeF &size)
{
    const double width = std::min({visible.width(), kMaximumWidth, std::max(size.width(), 0.9 * visible.width())});
    const double height =
        std::min({visible.height(), kMaximumHeight, std::max(size.height(), 0.9 * visible.height())});
    return {visible.center().x() - width / 2, visible.center().y() - height / 2, width, height};
}

void MVKelvaraWindowController::sizeWindowOnFirstRun()
{
    QWidget *window = this->window();
    if (!window || m_frameAutosaveName.isEmpty())
        return;
    // A saved string counts as an earlier run even when restoreFrame() could not use it; the
    // window then keeps its starting size.
    if (UserDefaults::standard().value(frameDefaultsKey(m_frameAutosaveName)).typeId() == QMetaType::QString)
        return;
    const std::optional<QRectF> visible = availableArea();
    if (!visible)
        return;
    const QRectF frame = firstRunFrame(*visible, QSizeF(window->size()));
    window->setGeometry(frame.toRect());
    log.info(QStringLiteral("#win First run, sized the window to %1x%2")
                 .arg(static_cast<qint64>(frame.width()))
                 .arg(static_cast<qint64>(frame.height())));
}

// Uses the first four numbers that saveFrame() wrote: x, y, width and height. Fewer than four, one
// that is not an integer, or a size that is not positive leaves the window as it is.
void MVKelvaraWindowController::restoreFrame()
{
    if (m_frameAutosaveName.isEmpty() || !window())
        return;
    const QStringList numbers = UserDefaults::standard()
                                    .value(frameDefaultsKey(m_frameAutosaveName))
                                    .toString()
                                    .split(u' ', Qt::SkipEmptyParts);
    if (numbers.size() < 4)
        return;
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = numbers.at(i).toInt(&ok);
        if (!ok)
            return;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return;
    // A frame saved on another screen, or at another scale factor, is kept
    // inside the available area of this one.
    QRect frame(values[0], values[1], values[2], values[3]);
    if (const std::optional<QRectF> available = availableArea()) {
        const QRect area = available->toRect();
        // The size is bounded first, since std::clamp needs an upper limit that is not below the
        // lower one. The + 1 is there because QRect::right() is left + width - 1. In an area of
        // 1280x720 at the origin, a frame of 1100x700 saved at (1500, 100) moves to (180, 20).
        frame.setSize(frame.size().boundedTo(area.size()));
        frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
        frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
    }
    window()->setGeometry(frame);
}

// The function given to the constructor takes precedence over the real screen. With no area, the
// first-run sizing is skipped and a saved frame is restored unbounded.
std::optional<QRectF> MVKelvaraWindowController::availableArea() const
{
    if (m_screenArea)
        return m_screenArea();
    QWidget *window = this->window();
    QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return QRectF(screen->availableGeometry());
}

void MVKelvaraWindowController::saveFrame() const
{
    QWidget *window = this->window();
    if (!window || m_frameAutosaveName.isEmpty())
        return;
    // geometry() leaves out the window's decoration, as setGeometry() in restoreFrame() does, so
    // the window does not creep with each save and restore.
    const QRect frame = window->geometry();
    const QRect screen = window->screen() ? window->screen()->availableGeometry() : QRect();
    // Writes the frame and then the screen's available area, for example "100 80 1100 700 0 0 1920
    // 1040 ". The order of the first four matters to restoreFrame().
    UserDefaults::standard().setValue(frameDefaultsKey(m_frameAutosaveName),
                                      QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 ")
                                          .arg(frame.x())
                                          .arg(frame.y())
                                          .arg(frame.width())
                                          .arg(frame.height())
                                          .arg(screen.x())
                                          .arg(screen.y())
                                          .arg(screen.width())
                                          .arg(screen.height()));
}

// --- Loading and closing -------------------------------------------------------------------

void MVKelvaraWindowController::installMainView()
{
    // The layout is chosen once per process: the split view under the glass
    // style, else the classic main view.
    MxViewControllerBase *main = isLiquidGlassUI()
                                     ? static_cast<MxViewControllerBase *>(makeController<MVMainSplitViewController>(library()))
                                     : makeController<MVMainViewController>(library());
    // With no main view there is nothing to hand the controller to, so it is deleted here.
    if (MxView *view = mainView())
        view->setViewController(main);
    else
        delete main;
    makeToolbar();
}

void MVKelvaraWindowController::makeToolbar()
{
    MVKelvaraWindow *window = kelvaraWindow();
    // A second call keeps the toolbar there is.
    if (!window || m_toolbar)
        return;
    delete m_loadingToolbar.data();
    m_toolbar = new QToolBar(window);
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // The main window's context menu lists this action; hiding it keeps the toolbar from being
    // switched off there.
    m_toolbar->toggleViewAction()->setVisible(false);
    for (const auto &[title, command] : kToolbarItems) {
        QAction *item = m_toolbar->addAction(localize(QString::fromUtf8(title)));
        // validateToolbar() and popUpImportMenu() find the item's command by this name, so it must
        // stay the selector.
        item->setObjectName(selectorOf(command));
        connect(item, &QAction::triggered, this, [this, command = command] {
            CommandRouter::send(command, {}, this->window());
        });
    }
    auto *spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_searchField = new QLineEdit(m_toolbar);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(localize(QStringLiteral("Search")));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMaximumWidth(260);
    // Filled before textChanged is connected, so the first text is not written back as a new
    // search.
    m_searchField->setText(searchString());
    m_searchField->installEventFilter(this);
    // Up and Down typed here step the list, which then gives the focus back
    // to the field tagged as the one to return to.
    setViewTag(m_searchField, MVTableView::kDefaultFocusTag);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text != searchString())
            setSearchString(text);
    });
    m_toolbar->addWidget(m_searchField);
    makeImportMenu();
    window->addToolBar(m_toolbar);
    m_toolbar->show(); // added to a window that may be shown already
    validateToolbar();
}

void MVKelvaraWindowController::makeImportMenu()
{
    m_importMenu = new QMenu(window());
    m_importMenu->setObjectName(QStringLiteral("importMenu"));
    // As the menus of the menu bar say it.
    connect(m_importMenu, &QMenu::aboutToShow, this, [] { log.debug(QStringLiteral("Menu will open")); });
    for (const auto &[title, command] : kImportMenuItems) {
        // A separator has no command either, so this test must come before *command is read.
        if (!title) {
            m_importMenu->addSeparator();
            continue;
        }
        QAction *item = m_importMenu->addAction(localize(QString::fromUtf8(title)));
        item->setObjectName(selectorOf(*command));
        connect(item, &QAction::triggered, this, [this, command = *command] {
            CommandRouter::send(command, {}, this->window());
        });
    }
}

void MVKelvaraWindowController::popUpImportMenu()
{
    if (!m_importMenu || !m_toolbar)
        return;
    // Texts and item states are brought up to date at each opening, not when the menu is made.
    localizeTree(m_importMenu);
    CommandRouter::validateMenu(m_importMenu, window());
    // Under the toolbar's Import item; the menu runs in the window's own
    // event loop (popup(), never a loop of its own).
    QWidget *item = nullptr;
    for (QAction *action : m_toolbar->actions()) {
        if (action->objectName() == selectorOf(Command::ImportMenu))
            item = m_toolbar->widgetForAction(action);
    }
    // Opens at the lower left corner of the Import button, or at the mouse pointer when the
    // toolbar has no widget for it.
    m_importMenu->popup(item ? item->mapToGlobal(QPoint(0, item->height())) : QCursor::pos());
}

// Runs after changes of focus, document selection and library state, as these can change which
// commands are available. Toolbar entries whose name yields no command, such as the spacer, are
// passed over.
void MVKelvaraWindowController::validateToolbar()
{
    if (!m_toolbar)
        return;
    for (QAction *item : m_toolbar->actions()) {
        if (const std::optional<Command> command = commandFromSelector(item->objectName()))
            CommandRouter::apply(CommandRouter::validate(*command, window()), item);
    }
}

void MVKelvaraWindowController::prepareClose()
{
    // A save still waiting on the timer is replaced by the immediate one below, while the window
    // still has its final frame.
    m_frameSaveTimer.stop();
    saveFrame();
    m_windowObservers.removeObservers();
    LibraryOverlayWindowController::prepareClose();
    if (MxView *view = mainView())
        view->setViewController(nullptr);
}

// --- Commands ------------------------------------------------------------------------------

bool MVKelvaraWindowController::printDocument()
{
    return CommandRouter::send(Command::Print, {}, window());
}

// The search commands are claimed even before the toolbar exists; performing them then just leaves
// out the focus.
bool MVKelvaraWindowController::answersCommand(Command command) const
{
    switch (command) {
    case Command::ShowSearch:
    case Command::ShowSearchUsingClipboard:
    case Command::MoveUp:
    case Command::MoveDown:
        return true;
    default:
        return false;
    }
}

void MVKelvaraWindowController::performCommand(Command command, const QVariant &)
{
    switch (command) {
    case Command::ShowSearch:
        if (m_searchField)
            m_searchField->setFocus(Qt::ShortcutFocusReason);
        break;
    case Command::ShowSearchUsingClipboard:
        doShowSearchUsingClipboard();
        break;
    default:
        // Moving up and down ends here when no visible view moves a selection.
        break;
    }
}

void MVKelvaraWindowController::doShowSearchUsingClipboard()
{
    // Posted before the clipboard is read, so the "all" node is requested even when there is no
    // text to search for.
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr,
                                             {{QStringLiteral("node"), QStringLiteral("all")}});
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // Set before the field is filled, so that the field's textChanged handler compares its text
    // with the new string.
    setSearchString(text);
    if (m_searchField) {
        m_searchField->setText(text);
        m_searchField->setFocus(Qt::ShortcutFocusReason);
    }
}

bool MVKelvaraWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            CommandRouter::send(key == Qt::Key_Up ? Command::MoveUp : Command::MoveDown, {},
                                window());
            // Consumed whether or not a list moved, so the field itself never sees Up or Down.
            return true;
        }
    }
    // Only a close from the window system is spontaneous. A close() called by the program is not,
    // so it passes this branch and can really close the window; the same goes for a window without
    // a library.
    if (watched == window() && event->type() == QEvent::Close && event->spontaneous() && library()) {
        // The window's close button closes the library, which closes the
        // window as its last step; an import that runs keeps both open.
        event->ignore();
        if (commands().windowShouldClose())
            closeLibraryLater(library(), this, QStringLiteral("#win The library went before its window closed"));
        return true;
    }
    // The visibility test keeps the geometry set before the window is shown from being saved as if
    // the user had chosen it. The event still goes on to the base class.
    if (watched == window() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && window()->isVisible())
        m_frameSaveTimer.start();
    return LibraryOverlayWindowController::eventFilter(watched, event);
}

} // namespace kelvara

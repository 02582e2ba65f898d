#pragma once

#include "gui/library/LibraryOverlayWindowController.h"
#include "gui/ui/CommandTarget.h"
#include "gui/ui/MxViewControllerBase.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <memory>
#include <optional>


namespace kelvara {

class LibraryCommandTarget;
class MVKelvaraWindow;
class MxView;

// The controller of a library's classic window (MVKelvaraWindow): it shows
// the library's loading overlays until the library is ready, then puts the
// main layout into the window's main view and attaches the toolbar with the
// search field; it sizes the window on the very first run and keeps its
// frame under "NSWindow Frame " + frameAutosaveName() in the user defaults
// (the text "x y width height" and the screen's area likewise, written
// half a second after the window last moved and when the library closes).
//
// A saved frame is restored inside the screen's available area: no larger
// than it, moved in when it would reach past an edge.
//
// First run (sizeWindowOnFirstRun()): while no frame is saved under the
// autosave name (and the name is not empty), the window gets 0.9 times the
// screen's available area in each direction, or its own size when that is
// larger, never more than that area nor 2000 x 1300, centred on the area.
//
// Commands it answers: Command::ShowSearch (the search field takes the focus),
// Command::ShowSearchUsingClipboard (the sidebar selects "all"; a clipboard
// text becomes the search text), Command::MoveUp and Command::MoveDown (nothing:
// the end of the road when no visible view moves a selection). Up and Down
// typed in the search field send Command::MoveUp and Command::MoveDown through the
// window's command targets while the field keeps the focus.
//
// Toolbar items are validated through the command router whenever the
// focus, the documents' selection or the library's state changes.
//
// The import menu (popped up under the toolbar's Import item
// by the library's Command::ImportMenu): "Import Files..." (Command::Import),
// "Import Clipboard" (Command::Paste), and the import help page
// (Command::OpenImportHelpPage); localised and validated each time it opens.
//
// The library owns the controller; the controller owns its window.
// Main thread only.
class MVKelvaraWindowController : public LibraryOverlayWindowController, public CommandTarget
{
    Q_OBJECT

public:
    // The available area of the screen the window opens on; none without a screen.
    using ScreenArea = std::function<std::optional<QRectF>()>;

    // `screenArea` empty: the window's screen, else the primary screen.
    explicit MVKelvaraWindowController(const std::shared_ptr<Library> &library, ScreenArea screenArea = {});
    ~MVKelvaraWindowController() override;

    MVKelvaraWindow *kelvaraWindow() const;
    MxView *mainView() const;
    QToolBar *toolbar() const { return m_toolbar; }
    QLineEdit *searchField() const { return m_searchField; }
    // The library's commands as a command target (see CommandRouter).
    QObject *libraryCommandTarget() const;

    // The window's search text: the library's commands keep it.
    QString searchString();
    void setSearchString(const QString &text);

    static QString defaultFrameAutosaveName();
    QString frameAutosaveName() const { return m_frameAutosaveName; }
    void setFrameAutosaveName(const QString &name) { m_frameAutosaveName = name; }
    // The user default that keeps the window's frame under `name`.
    static QString frameDefaultsKey(const QString &name);
    // The first window's frame in an available area `visible` for a window
    // of `size`.
    static QRectF firstRunFrame(const QRectF &visible, const QSizeF &size);
    void sizeWindowOnFirstRun();
    // Writes the window's frame under its autosave name (none: nothing).
    void saveFrame() const;

    // Validates the toolbar's items through the command router.
    void validateToolbar();

    QObject *windowObject() const override;
    void prepareClose() override;
    // The library's print command, handed to the window's views as Command::Print.
    bool printDocument() override;
    void popUpImportMenu() override;
    // The document selected in the list of the main view's controller (both
    // layouts answer it); none before the main view shows.
    std::optional<QString> selectedDocumentUID() const override;

    bool answersCommand(Command command) const override;
    void performCommand(Command command, const QVariant &argument) override;

protected:
    void installMainView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeToolbar();
    void makeImportMenu();
    void restoreFrame();
    // The screen's available area (see ScreenArea); none without a screen.
    std::optional<QRectF> availableArea() const;
    void doShowSearchUsingClipboard();

    ScreenArea m_screenArea;
    QString m_frameAutosaveName;
    QPointer<QToolBar> m_loadingToolbar;
    QPointer<QToolBar> m_toolbar;
    QPointer<QLineEdit> m_searchField;
    QPointer<QMenu> m_importMenu;
    LibraryCommandTarget *m_libraryTarget = nullptr; // a child
    // Moving or resizing saves the frame once the window stands still.
    QTimer m_frameSaveTimer;
    MxNotificationObserver m_windowObservers{QStringLiteral("MVKelvaraWindowController")};
    QList<QMetaObject::Connection> m_connections;
};

} // namespace kelvara

#pragma once

#include "core/foundation/threading/MxDebouncer.h"
#include "core/library/LibraryAction.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

namespace kelvara {

class Library;
class LibraryWindowController;
class MxSafeArrayController;

// The commands of one library window on its library: their enabling rule
// (validateUserInterfaceItem()), the commands themselves, the close check of
// the window (windowShouldClose()), the window's search text and the
// contacts, categories and tags its pickers offer.
//
// Ownership: the window side makes and owns it, one per window (the window
// controller; a test may hold one without a window). It holds the library
// weakly: once the library is gone every command does nothing. `window`,
// when given, outlives this object; commands that need a window (the import
// menu, export, report, emptying the trash, printing) do nothing without it.
// The pickers are made here on first request and die with this object;
// their owner reports them among its window's array controllers, so that
// the library's close unbinds them and going to sleep cancels their delayed
// work.
//
// Main thread only.
class LibraryCommands : public QObject
{
    Q_OBJECT

public:
    explicit LibraryCommands(Library &library, LibraryWindowController *window = nullptr);
    ~LibraryCommands() override;
    Q_DISABLE_COPY_MOVE(LibraryCommands)

    // Whether a window command is enabled: the commands that change the
    // library or open its dialogs only while it is ready.
    bool validateUserInterfaceItem(LibraryAction action) const;
    // The window's close button: false (after the alert "l.closeButImport")
    // while the import queue holds an operation.
    bool windowShouldClose();

    // The search text of the window; changing it posts
    // mx_didChangeSearchString (library as sender) 0.1 s after the last change.
    QString searchString() const { return m_searchString; }
    void setSearchString(const QString &text);

    // The contacts, categories and tags of the window's pickers, made on the
    // first request once the library has a context; none before.
    MxSafeArrayController *sendersArrayController();
    MxSafeArrayController *categoriesArrayController();
    MxSafeArrayController *tagsArrayController();
    // The pickers made so far.
    QList<MxSafeArrayController *> arrayControllers() const;

    void doSearchHelp();
    void doOpenImportHelpPage();
    void doImportMenu();
    void doImport();
    void doExport();
    void doReport();
    // Asks, then marks every document in the trash deleted and saves once.
    void doTrashDeletePermanentlyAll();
    void doImportFromGrandTotal();
    // Appends `term` (a text) to the search text, one blank between.
    void doAddSearchTerm(const QVariant &term);
    // A new document entered by hand ("menu"), saved and selected.
    void doNewEntry();
    void printDocument();
    // Save: the window's edit ends and the library's pending changes are saved.
    void saveDocument();

Q_SIGNALS:
    void searchStringChanged();

private:
    // The library, while it takes input: none once it is gone or its close
    // has begun (then after a log line naming `what`).
    std::shared_ptr<Library> libraryTakingInput(const char *what) const;
    MxSafeArrayController *arrayController(std::unique_ptr<MxSafeArrayController> &controller,
                                           const QString &entityName);

    const std::weak_ptr<Library> m_library;
    LibraryWindowController *const m_window;
    QString m_searchString;
    MxDebouncer m_searchDebouncer{0.1};
    std::unique_ptr<MxSafeArrayController> m_sendersArrayController;
    std::unique_ptr<MxSafeArrayController> m_categoriesArrayController;
    std::unique_ptr<MxSafeArrayController> m_tagsArrayController;
};

} // namespace kelvara

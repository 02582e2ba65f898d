#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>

namespace kelvara {

class AppWorkspace;
class Context;
class MxCoreDataManager;

// The errors of opening a library's local database.
class CoreDataError : public std::exception
{
public:
    enum class Case { missingModel, problemsWithStore };

    static CoreDataError missingModel() { return CoreDataError(Case::missingModel); }
    static CoreDataError problemsWithStore() { return CoreDataError(Case::problemsWithStore); }

    Case kind() const { return m_case; }
    const char *what() const noexcept override
    {
        return m_case == Case::missingModel ? "missingModel" : "problemsWithStore";
    }

private:
    explicit CoreDataError(Case c) : m_case(c) {}
    Case m_case;
};

// Creates the records with fixed uids (shared settings, this device's local
// settings, the built-in document type) on the root context, once, when the
// store opens: run inside the root's perform, before any child context
// exists, and saved right after. So concurrent private contexts find these
// records by lookup and never make them twice.
using SingletonHook = std::function<void(Context &root)>;

// Opens the local database at the URL (making its folder first) and returns
// the library context: a main-queue root context over it, holding the
// workspace and a new MVUndoManager; `createSingletons` runs on it when given.
// Throws: whatever mxEnsureFolderForFile() throws, unchanged; and, after the
// warning "CoreData: Could not open store at <file name>, rebuild required:
// <error>", CoreDataError::problemsWithStore when the file cannot be opened
// or was written by an incompatible schema (the caller then deletes it,
// rebuilds the database from the library's log and calls this once more).
// The schema is compiled in, so the model errors of the original cannot
// happen here.
std::shared_ptr<Context> mxSetupCoreDataStack(const QUrl &sqliteUrl, std::shared_ptr<AppWorkspace> workspace,
                                              const SingletonHook &createSingletons = {});

// Closes the library's database, in this order: the tear-down flag is set
// on the library context; inside one perform of it the context is saved
// (mxSaveAndHandleError) and detached from its store, so no child's save can
// slip in between; the manager (when given) is marked closed and waited for
// until no operation runs; then the store is closed. Background work that
// still runs finds no store, and its saves fail with warnings. Call it on
// the thread that owns the library context (the main thread), never from
// inside a perform of that context or of a child.
void closeCoreDataStack(const std::shared_ptr<Context> &libraryContext, MxCoreDataManager *manager);

} // namespace kelvara

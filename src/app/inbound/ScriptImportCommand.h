#pragma once

#include "app/inbound/ScriptReply.h"
#include "core/library/LibraryModules.h"

#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class Library;

// The import command of scripts: a URL, a file path, document JSON, or the
// bytes of an e-mail message or of an HTML page, handed to the current
// library's import module. With no library that has one yet, the command's
// arguments wait in PendingScriptImports, the default library is opened, and
// that library runs them (runPendingImport()) once it has made its import
// module.
//
// Arguments:
//   direct   text, or bytes for "mail" and "html": what to import
//   type     text: "url" (default), "path", "json", "mail", "html"
//
// Every run has its own session (via "applescript", the user notified) and
// queues the module's completion operation after the operations already
// in the import queue.
//
// Main thread.
class ScriptImportCommand
{
public:
    struct Environment
    {
        // The current library; none without one.
        std::function<std::shared_ptr<Library>()> currentLibrary;
        // Makes sure a library is open (the application's default one).
        std::function<void()> openDefaultLibrary;
    };

    // The reply: the arguments' text once the value was handed over;
    // nothing while it waits for a library.
    static ScriptReply perform(const std::optional<QVariantMap> &arguments, const QString &sender,
                               const Environment &environment);
    // The same, answered once the import has ended (also after waiting for
    // a library): the arguments' text when nothing failed and what it saved
    // is in the library's transaction files (where a crash no longer loses
    // it), else a script error listing the failed entries ("<title>:
    // <message>" a line), the text of a value that could not be handed over,
    // or the text saying the import is not written yet. `reply` runs once,
    // on the main thread.
    static void performWaiting(const std::optional<QVariantMap> &arguments, const QString &sender,
                               const Environment &environment, std::function<void(const ScriptReply &reply)> reply);

    // One command that waited for a library (LibraryServices::runScriptImport).
    static void runPendingImport(Library &library, LibraryImportModule &module, const QVariantMap &arguments);

    // Hands the value to the module as `type` says; failures are logged and
    // their text returned.
    static std::optional<QString> runImport(const QVariant &value, const QString &type,
                                            const LibraryImportModule::Session &session, LibraryImportModule &module);
    // Queues the session's completion operation after every operation now in
    // the import queue except earlier completion operations.
    static void queueCompletion(const LibraryImportModule::Session &session, LibraryImportModule &module);

    static const QString kCompletionOperationName;
};

} // namespace kelvara

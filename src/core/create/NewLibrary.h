#pragma once

#include "core/foundation/decimal/TaxRate.h"
#include "core/foundation/types/Result.h"

#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

namespace kelvara {

class LibraryController;

// Making a new, empty library: the skeleton of its package and its first
// transaction. The local database of the new library is built by the sync
// engine from that transaction when the library is opened.
//
// The package a successful creation leaves (paths relative to the URL):
//  1. "⚠️ README.txt", "info.json" and its hidden copy ".info.json", plain;
//  2. "transactions"/<client id>/"1"/"0.dat": transaction 0 of the creating
//     client (the id in "createClientId"), chained to the hash of
//     "info.json", sealed when a password was given;
//  3. nothing else.
// The workspace id is made before the client id; both are 26 characters.

// The panel's choices a new library starts with.
struct NewLibrarySettings
{
    QString currency;                // "" is taken as "USD"
    QMap<QString, TaxRate> taxRates; // rate key -> rate, as edited in the form
    std::optional<QString> password; // set: the library is encrypted
};

// The failures of createNewLibrary(), by the step that failed. The error's
// message is the logged line: "Failed to create new library at <path>:
// <what the step reported>".
inline constexpr char kNewLibraryErrorDomain[] = "NewLibrary";
enum class NewLibraryError {
    folder = 1,  // the folder at the URL could not be made
    readme,      // the README could not be written
    infoFile,    // the key could not be derived or "info.json" not written
    transaction, // transaction 0 could not be built or written
};

// The first change set of a new library: the settings change (21 members)
// and the local change of this device (6 members), in this order. Reads the
// device id and name and the default templates; no other effect. Keys that
// the record types do not know are logged "Invalid key name <key>" at error
// level and used all the same.
QVariantList initialLibraryChanges(const QString &currency, const QMap<QString, TaxRate> &taxRates);

// What a created library is known by.
struct CreatedLibrary
{
    QUrl url;
    QString workspaceId;
    QString clientId;
};

// The steps of a creation up to the first transaction: the folder, the
// README, "info.json" (keyed by `password` when given), then transaction 0
// with what `changes` gives, asked for once "info.json" is written. The
// first failing step ends the run with its error (a failure of `changes`
// with its own); nothing is moved to the Trash or logged here.
Result<CreatedLibrary> writeLibraryPackage(const QUrl &url, const std::optional<QString> &password,
                                           const std::function<Result<QVariantList>()> &changes);

// Writes a new library at `url` (a file URL; a folder there is used, any
// missing parent made). The first failing step ends the run: the folder at
// the URL goes to the Trash (a failure of that move is ignored), the
// NewLibraryError is logged and returned. Synchronous and small (a folder
// tree and four files); the key derivation of a password costs its
// iteration count.
Result<CreatedLibrary> createNewLibrary(const QUrl &url, const NewLibrarySettings &settings);

// The command's whole run: createNewLibrary(), then, on success, the library
// is opened through the controller (displayed). On failure nothing is opened
// and the error is returned for the caller to show. Main thread.
Result<CreatedLibrary> createAndOpenLibrary(LibraryController &controller, const QUrl &url,
                                            const NewLibrarySettings &settings);

} // namespace kelvara

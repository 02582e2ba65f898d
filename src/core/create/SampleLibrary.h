#pragma once

#include "core/create/NewLibrary.h"
#include "core/foundation/decimal/TaxRate.h"
#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace kelvara {

class Library;

// A sample library: a new library filled with made-up categories, tags,
// contacts and documents, for trying the program out. The sample-content
// script ("js-fake") makes the records and, for every document, the invoice
// its PDF file is rendered from.
//
// Two phases:
//  1. Written (generateFakeData()): what createNewLibrary() leaves, with the
//     script's records after the initial change set in transaction 0, and
//     "fake.json" in the package root: the script's whole answer,
//     pretty-printed, plain also in an encrypted library.
//  2. On the first finished read (enqueueFakePdfOperations()): one
//     FakePdfOperation per invoice of "fake.json" on the import queue, and
//     "fake.json" removed, so a later opening queues nothing. A document
//     whose operation has not run yet has no file.

inline constexpr char kFakeContentFileName[] = "fake.json";

// The failure of the script (`FakeError`): no answer, or one without "items".
inline constexpr char kSampleLibraryErrorDomain[] = "FakeError";
enum class SampleLibraryError {
    generationFailed = 1,
};

// What the creation panel's sample mode asks for.
struct SampleLibraryRequest
{
    QString currency;
    QMap<QString, TaxRate> taxRates; // rate key -> rate; the rates go to the script in key order
    int count = 250;                 // passed to the script unchanged
    std::optional<QString> password; // set: the library is encrypted
};

// `generateFakeData(url:currency:taxRates:changes:count:password:)`: writes
// the sample library at `url`; `changes` is the initial change set of a new
// library (initialLibraryChanges()). The script is asked once "info.json" is
// written. The first failing step ends the run: the folder at the URL goes
// to the Trash (a failure of that move is ignored), "Error writing changes:
// <message>" is logged at error level and the error returned.
//
// Blocking: the script call and the key derivation of a password. Any
// thread; the program runs it on a worker (generateFakeDataInBackground()).
Result<CreatedLibrary> generateFakeData(const QUrl &url, const QVariantList &changes,
                                        const SampleLibraryRequest &request);

// generateFakeData() on a worker of the global thread pool.
QFuture<Result<CreatedLibrary>> generateFakeDataInBackground(const QUrl &url, const QVariantList &changes,
                                                             const SampleLibraryRequest &request);

// The invoices in the bytes of "fake.json": the members of "pdf" that are
// objects, in order. Nothing for bytes that are no JSON object or have no
// array "pdf".
QList<QVariantMap> fakePdfInfos(const QByteArray &json);

// `enqueueFakePdfOperations()`: the library's read hook. Reads "fake.json"
// (plain, at most packageFileSizeLimit() bytes); when it read, queues one
// FakePdfOperation per invoice on the library's import queue (none without
// an import module) and removes the file, also when it did not parse. No
// file URL, no storage, or no file: nothing. Main thread.
void enqueueFakePdfOperations(Library &library);

} // namespace kelvara

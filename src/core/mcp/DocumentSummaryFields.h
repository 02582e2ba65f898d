#pragma once

#include "core/foundation/types/Result.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/Record.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvara {

class DocumentSchema;
class LibraryReader;

// The stored fields of a document that its summary shows, each as the
// document's accessor gives it: read from the record, or from the
// document's row in the library's database without making the record (a
// search's page).
struct DocumentSummaryFields
{
    std::optional<QString> uid;
    std::optional<QString> title;
    std::optional<QString> contact;  // a uid
    std::optional<QString> category; // a uid
    QStringList tagUIDs;             // mxTagsUIDList()
    std::optional<qint64> date;
    std::optional<qint64> paymentDate;
    DocumentAmounts amounts;
    bool confirmed = false;
    bool star = false;
    bool hasFile = false; // `asset` present

    static DocumentSummaryFields of(const DocumentSchema &document);

    // Those of the documents among `ids`, read with `reader`, in the order
    // of `ids`; an id that names no document is passed over.
    // `defaultCurrencyCode`: the library's, for the amounts.
    static Result<std::vector<DocumentSummaryFields>> read(LibraryReader &reader, const std::vector<ObjectID> &ids,
                                                           const QString &defaultCurrencyCode);
};

} // namespace kelvara

#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"
#include "core/model/Record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace kelvara {

class LibraryReader;

// What one row of the list shows, read from the document when the row is
// first needed. A row whose uid is empty is not read (yet).
struct DocumentRow
{
    ObjectID objectID = 0;
    QString uid;
    QString title;
    QString contactTitle;
    QString categoryTitle;
    std::optional<qint64> date;
    std::optional<qint64> paymentDate;
    QString gross;
    // Their texts, like the dates', are made when their columns are shown:
    // a block holds many more rows than a screen.
    std::optional<Decimal> tax;
    std::optional<Decimal> net;
    QString currencyCode;
    bool defaultCurrency = true;
    bool star = false;
    bool confirmed = false;
    bool credit = false;
    bool hasDoctype = false;
    bool archived = false;
    std::optional<qint64> statusCode;
    QDateTime dateUpdated;
};

// The document attributes a row shows, in the order documentRow() takes
// their values.
const QStringList &documentRowKeys();

// The title of a contact (`contact` true) or category with the uid; empty
// when there is none.
using RowTitle = std::function<QString(bool contact, const QString &uid)>;

// The row of a document with these values of documentRowKeys() (in the
// attributes' in-memory form), its contact's and category's titles from
// `title`.
DocumentRow documentRow(ObjectID id, const std::vector<QVariant> &values, const RowTitle &title,
                        const QString &defaultCurrency);

// The rows of the documents in the order of `ids`, as last saved, read
// with `reader` (titles of contacts and categories not deleted, the first
// saved of a uid); a document not found keeps its id alone.
Result<std::vector<DocumentRow>> readDocumentRows(LibraryReader &reader, const std::vector<ObjectID> &ids,
                                                  const QString &defaultCurrency);

} // namespace kelvara

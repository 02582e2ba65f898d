#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"
#include "core/model/Record.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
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
    QString gross; // in the document's own currency
    // In the library's currency (DocumentAmounts.h): nothing for a plain
    // document and for a receipt that lacksExchangeRate. Their texts, like
    // the dates', are made when their columns are shown: a block holds many
    // more rows than a screen.
    std::optional<Decimal> amount;
    std::optional<Decimal> tax;
    std::optional<Decimal> net;
    bool lacksExchangeRate = false;
    QString currencyCode;
    bool defaultCurrency = true;
    bool star = false;
    bool confirmed = false;
    bool credit = false;
    bool hasDoctype = false;
    bool archived = false;
    std::optional<qint64> statusCode;
    QDateTime dateUpdated;
    QDateTime dateCreated; // when the document was added (imported, scanned)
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

// Reads rows of documents as last saved, one read after the other with the
// same reader, keeping between reads what each would otherwise make again:
// the statement's text for a number of rows and the titles of contacts and
// categories read so far. The titles are forgotten when another connection
// has committed since they were read (PRAGMA data_version).
//
// Threading: used by one thread at a time, with one reader.
class DocumentRowReader
{
public:
    // The rows of the documents in the order of `ids` (titles of contacts
    // and categories not deleted, the first saved of a uid); a document not
    // found keeps its id alone.
    Result<std::vector<DocumentRow>> read(LibraryReader &reader, const std::vector<ObjectID> &ids,
                                          const QString &defaultCurrency);

private:
    // Titles are kept for at most this many uids of each kind.
    static constexpr qsizetype kMaxTitles = 20000;

    struct Titles
    {
        QHash<QString, QString> contacts; // uid -> title (empty: none)
        QHash<QString, QString> categories;
    };
    Result<void> readMissingTitles(LibraryReader &reader, bool contacts, const QSet<QString> &uids);

    const LibraryReader *m_reader = nullptr; // whose data_version the titles are of
    std::optional<qint64> m_dataVersion;
    Titles m_titles;
    int m_statementRows = -1; // the number of rows m_statement is for
    QString m_statement;
};

// The rows of the documents in the order of `ids`, as last saved, read
// with `reader` (DocumentRowReader::read() with nothing kept).
Result<std::vector<DocumentRow>> readDocumentRows(LibraryReader &reader, const std::vector<ObjectID> &ids,
                                                  const QString &defaultCurrency);

} // namespace kelvara

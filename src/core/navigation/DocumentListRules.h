#pragma once

#include "core/model/Record.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace kelvara {

// The decisions of the document list that need no widgets: where the
// selection goes after a confirmation or after moving documents to the
// trash, and which marks a row of the list shows.

// After moving `trashed` to the trash: the position in `arranged` to select.
// From the largest position of a trashed document (0 when none is listed):
// the first later document that is not trashed, else the nearest earlier one
// that is not trashed, else none.
std::optional<qsizetype> nextSelectionAfterTrash(const QList<ObjectID> &arranged, const QSet<ObjectID> &trashed);

// The confirm walk: the first unconfirmed position at or after `start`
// (`start` may equal the count), else the first unconfirmed one from the top,
// else none (everything confirmed: the selection stays).
std::optional<qsizetype> nextUnconfirmedPosition(const std::vector<bool> &confirmed, qsizetype start);

// The unpaid mark of a document `days` days after its date in the not-paid
// node: "ListUnpaid" below 11 days, "ListUnpaidOrange" from 11 to 14,
// "ListUnpaidRed" from 15; the number is shown from 2 days on.
struct UnpaidMark
{
    QString imageName;
    std::optional<qint64> shownDays;
};
UnpaidMark unpaidMarkForDays(qint64 days);

// What a row's marks show, with their heights counted from the bottom of the
// cell as the list's layout gives them (20 for a single mark; 31 for the
// other mark and 10 for the star when both show).
struct DocumentRowFacts
{
    bool star = false;
    bool confirmed = false;
    bool duplicateStatus = false; // statusCode 333
    bool hasDoctype = false;
    bool hasPaymentDate = false;
    qint64 daysSinceDate = 0;
    bool showPayment = false; // the library's sShowPayment
};
struct DocumentRowMarks
{
    bool starVisible = false;
    int starY = 20;
    bool statusVisible = false; // unconfirmed or duplicate
    QString statusImage;        // "ListUnconfirmed" or "ListDuplicate"
    QString statusTooltip;      // "Unconfirmed" or "list.tooltipDuplicate"
    int statusY = 20;
    bool unpaidVisible = false;
    QString unpaidImage;
    int unpaidY = 20;
    std::optional<qint64> dueDays; // shown beside the unpaid mark
};
DocumentRowMarks documentRowMarks(const DocumentRowFacts &facts, const QString &nodeUid);

// The status image name of a document for a node (the document's
// `mxConfirmedImage`), empty for none.
QString confirmedImageName(const DocumentRowFacts &facts, const QString &nodeUid);

} // namespace kelvara

#include <QByteArray>
#include <QStringList>

namespace kelvara {

// The bytes of the application's own document pasteboard type for documents
// of a library: an XML property list of one dictionary with "creator",
// "creatorVersion", "apiVersion" "1.0", "type", "id" (the library's uid) and
// "items" (one dictionary per document, its "id" the document's uid).
QByteArray documentPayloadData(const QString &libraryUid, const QStringList &documentUids);

} // namespace kelvara

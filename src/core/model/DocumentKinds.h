#pragma once

#include <QString>

#include <optional>

namespace kelvara {

class DocumentSchema;

// The kind of a document: a receipt (bookkeeping item: `doctype` absent,
// income when `credit` is true, expense when false) or a plain document
// (`doctype` holds the uid of its document type). The three built-in kinds
// have fixed uids (kDocumentKindIncomeUid, kDocumentKindExpenseUid,
// kDocumentKindDocumentUid in Schema.h); the first two are never stored.
//
// Threading as DocumentCurrency.h.

// `doctype` when present, else the income uid when `credit` is true and the
// expense uid when false.
QString mxDocType(const DocumentSchema &document);
// The income uid clears `doctype` and sets `credit`; the expense uid clears
// `doctype` and `credit`; any other uid is stored in `doctype` and `credit`
// is left as it is.
void setMxDocType(DocumentSchema &document, const QString &uid);

// `doctype` is present.
bool mxIsDocument(const DocumentSchema &document);
// true: `doctype` becomes the uid of the built-in document type record
// (created when missing); false: `doctype` is cleared. `credit` is kept.
void setMxIsDocument(DocumentSchema &document, bool isDocument);

// `doctype` is absent.
bool mxReadIsReceipt(const DocumentSchema &document);
// `credit` for a receipt, nothing for a plain document.
std::optional<bool> mxReadIsCredit(const DocumentSchema &document);

// `credit`.
bool mxIsCredit(const DocumentSchema &document);
// Makes the record a receipt (clears `doctype`), then sets `credit`.
void setMxIsCredit(DocumentSchema &document, bool isCredit);

} // namespace kelvara

#pragma once

#include <QString>

namespace kelvara {

class Context;
class DocumentSchema;

// A new document in the context with the library's defaults: the record
// defaults (new uid, dates, flags), `currencyCode` the default currency,
// `busy`, `archived`, `star`, `confirmed` and `ocr` false, and the kind of
// the library setting sDefaultDoctype: the income uid gives an income
// receipt (`credit` true), the document uid a plain document (`doctype`
// that uid, `credit` false), anything else, absent or unreadable, an
// expense receipt. Plain stores: the currency is not normalised and no rate
// is requested. Inserted, not saved; nullptr when the context cannot insert
// (tearing down, no store).
DocumentSchema *createDocument(Context *moc);

// A copy of the document in the context `moc`: a new document
// (createDocument) that takes every attribute of the source except `uid`
// and `via`, unchanged (titles, dates, flags, sync history, amounts, links,
// tags, content, asset texts ...), and the given `via`. Inserted, not saved;
// nullptr when the context cannot insert.
DocumentSchema *mxDuplicate(const DocumentSchema &source, Context *moc, const QString &via);

} // namespace kelvara

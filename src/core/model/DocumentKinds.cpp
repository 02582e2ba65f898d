/*
 * Derives a document's kind from two stored fields, `doctype` and `credit`, and writes a chosen
 * kind back to them. A present `doctype` wins, so `credit` decides between income and expense only
 * while `doctype` is absent. Code that combines or changes both fields does so inside one
 * performAndWait, so that other threads using the context do not meet a half-changed pair. The
 * readers of a single field go to the record directly.
 */
#include "core/model/DocumentKinds.h"

#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTypeSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/Schema.h"

#include "core/foundation/logging/MxLogger.h"

namespace kelvara {

QString mxDocType(const DocumentSchema &document)
{
    return document.managedObjectContext()->performAndWait([&] {
        if (const std::optional<QString> doctype = document.doctype())
            return *doctype;
        return QString::fromLatin1(document.credit() ? kDocumentKindIncomeUid : kDocumentKindExpenseUid);
    });
}

void setMxDocType(DocumentSchema &document, const QString &uid)
{
    document.managedObjectContext()->performAndWait([&] {
        // The uid itself is not stored here: mxDocType() works it out again from `credit`.
        // Clearing `doctype` is what lets `credit` count.
        if (uid == QLatin1String(kDocumentKindIncomeUid)) {
            document.setDoctype(std::nullopt);
            document.setCredit(true);
        } else if (uid == QLatin1String(kDocumentKindExpenseUid)) {
            document.setDoctype(std::nullopt);
            document.setCredit(false);
        } else {
            document.setDoctype(uid);
        }
    });
}

bool mxIsDocument(const DocumentSchema &document)
{
    return document.doctype().has_value();
}

void setMxIsDocument(DocumentSchema &document, bool isDocument)
{
    Context *context = document.managedObjectContext();
    if (!context) {
        log.warning(QStringLiteral("#document mxIsDocument setter: no managed object context available"));
        return;
    }
    context->performAndWait([&] {
        if (!isDocument) {
            document.setDoctype(std::nullopt);
            return;
        }
        // The built-in type's uid is fixed; the record is made when missing.
        const DocumentTypeSchema *type = mxSingleton<DocumentTypeSchema>(context);
        // Without a record the fixed uid is stored, so the document still reads as a plain
        // document.
        document.setDoctype(type ? type->uid() : QString::fromLatin1(kDocumentKindDocumentUid));
    });
}

bool mxReadIsReceipt(const DocumentSchema &document)
{
    return !document.doctype().has_value();
}

std::optional<bool> mxReadIsCredit(const DocumentSchema &document)
{
    return document.managedObjectContext()->performAndWait([&]() -> std::optional<bool> {
        // Nothing means "not a receipt" and differs from false, which means an expense;
        // mxIsCredit() makes no such distinction.
        if (document.doctype())
            return std::nullopt;
        return document.credit();
    });
}

bool mxIsCredit(const DocumentSchema &document)
{
    return document.credit();
}

void setMxIsCredit(DocumentSchema &document, bool isCredit)
{
    document.managedObjectContext()->performAndWait([&] {
        document.setDoctype(std::nullopt);
        document.setCredit(isCredit);
    });
}

} // namespace kelvara

/*
 * Takes a VAT hand-off from the disclaimer question to the saved file. The class holds no state:
 * the caller asks begin() first, passes the user's answer to answerDisclaimer(), and later gives
 * the result of figures() to save().
 */
#include "core/documents/VatHandOff.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"

namespace kelvara {

VatHandOff::Step VatHandOff::begin(const UserDefaults &defaults)
{
    return VatDisclaimer::accepted(defaults) ? Step::takeDocuments : Step::askDisclaimer;
}

bool VatHandOff::answerDisclaimer(UserDefaults &defaults, bool accepted, const QString &term, const QDateTime &now)
{
    if (accepted)
        VatDisclaimer::accept(defaults, term, now);
    else
        VatDisclaimer::decline(defaults, term);
    return accepted;
}

std::optional<VatReturn> VatHandOff::figures(Context &moc, const QList<ObjectID> &ids)
{
    QList<VatDocument> documents;
    moc.performAndWait([&] {
        // An id that yields no document is skipped; when none is left, compute() gets an empty
        // list and returns nothing.
        for (const ObjectID id : ids) {
            if (const auto *document = record_cast<DocumentSchema>(moc.existingObject(id)))
                documents.append(VatDocument::of(*document));
        }
    });
    return VatReturn::compute(documents);
}

Result<void> VatHandOff::save(const VatReturn &figures, const QString &path)
{
    const Result<QByteArray> file = figures.handOffFile();
    if (!file.ok())
        return file.error();
    return writeFileAtomically(path, file.value());
}

} // namespace kelvara

/*
 * Applies edits of a sidebar record's fields, each inside a blocking perform of the record's own
 * context. Most setters go through change(), which also saves; the two doctype setters only
 * perform. The setters that clean their text return the value read back from the record, so a
 * field can show what is really stored.
 */
#include "core/navigation/TreeItemEdits.h"

#include "core/foundation/text/TextHelpers.h"
#include "core/model/BaseSchema.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/Schema.h"
#include "core/model/StandardPredicates.h"

namespace kelvara::TreeItemEdits {
namespace {

// A record without a context is left untouched: the block does not run and nothing is saved.
void change(BaseSchema &record, const std::function<void()> &block)
{
    if (Context *moc = record.managedObjectContext())
        mxPerformAndWaitAndSave(*moc, block);
}

std::optional<QString> noneWhenEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

void setTitle(BaseSchema &record, const QString &typed)
{
    change(record, [&] { record.setTitle(typed); });
}

void setNotes(BaseSchema &record, const QString &typed)
{
    change(record, [&] { record.setNotes(typed); });
}

// Typed "de12 3456" is stored and returned as "DE123456". Without a context the answer is the old
// value, or empty text if there is none.
QString setIBAN(ContactSchema &contact, const QString &typed)
{
    change(contact, [&] { contact.setIban(mxRemovingWhitespace(typed).toUpper()); });
    return contact.iban().value_or(QString());
}

QString setVatId(ContactSchema &contact, const QString &typed)
{
    change(contact, [&] { contact.setVatId(mxRemovingWhitespace(typed).toUpper()); });
    return contact.vatId().value_or(QString());
}

QString setAccountHolder(ContactSchema &contact, const QString &typed)
{
    // Text of white space only trims to nothing and clears the field instead of storing an empty
    // string.
    change(contact, [&] { contact.setAccountHolder(noneWhenEmpty(typed.trimmed())); });
    return contact.accountHolder().value_or(QString());
}

void setDefaultCategory(ContactSchema &contact, const QString &value)
{
    change(contact, [&] { contact.setCategory(noneWhenEmpty(value)); });
}

void toggleArchived(BaseSchema &record)
{
    // The flag is read inside the block too, so reading and flipping it happen in one perform.
    change(record, [&] { record.setMxIsArchived(!record.mxIsArchived()); });
}

void markDeleted(BaseSchema &record)
{
    // Only sets the flag; the record itself stays in the store.
    change(record, [&] { record.setMxIsDeleted(true); });
}

bool hasDefaultDoctype(const ContactSchema &contact) { return contact.doctype().has_value(); }

// No kind, an empty one and the expense kind give 0, the document kind 2. Everything else gives 1,
// so an unknown kind appears as income.
int doctypeSegment(const ContactSchema &contact)
{
    const QString kind = contact.doctype().value_or(QString());
    if (kind.isEmpty() || kind == QLatin1String(kDocumentKindExpenseUid))
        return 0;
    if (kind == QLatin1String(kDocumentKindDocumentUid))
        return 2;
    return 1;
}

void setDoctypeSegment(ContactSchema &contact, int segment)
{
    // The order must match the numbers doctypeSegment() returns, or a chosen segment would read
    // back as another.
    const char *kinds[] = {kDocumentKindExpenseUid, kDocumentKindIncomeUid, kDocumentKindDocumentUid};
    if (segment < 0 || segment > 2)
        return;
    if (Context *moc = contact.managedObjectContext())
        moc->performAndWait([&] { contact.setDoctype(QString::fromLatin1(kinds[segment])); });
}

void setHasDefaultDoctype(ContactSchema &contact, bool on)
{
    if (Context *moc = contact.managedObjectContext()) {
        moc->performAndWait([&] {
            // Switching on starts with the expense kind, segment 0, and replaces a kind set
            // before; switching off removes the value, which hasDefaultDoctype() then reports as
            // false.
            contact.setDoctype(on ? std::optional<QString>(QString::fromLatin1(kDocumentKindExpenseUid))
                                  : std::nullopt);
        });
    }
}

QList<CategoryChoice> categoryChoices(Context &moc)
{
    QList<CategoryChoice> choices;
    // The uids and titles are copied out within the perform, so callers need not touch the records
    // afterwards. The call waits, which lets the block fill the local list by reference.
    moc.performAndWait([&] {
        for (const CategorySchema *category : mxFetchRecords<CategorySchema>(moc, mxPredicateActive(), mxSortByTitle()))
            choices.append({category->uid().value_or(QString()), category->title().value_or(QString())});
    });
    return choices;
}

} // namespace kelvara::TreeItemEdits

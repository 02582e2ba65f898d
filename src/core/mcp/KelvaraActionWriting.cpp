// The writing operations of KelvaraActionServices: documents, and their
// categories, contacts and tags.

#include "core/mcp/KelvaraActionServices.h"

#include "core/documents/DocumentActions.h"
#include "core/foundation/text/TextHelpers.h"
#include "core/library/Library.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/TagCache.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SavedChangesWritten.h"

namespace kelvara {

namespace {

// The checked values of a write record, ready to be applied.
struct CheckedWriteProps
{
    // The outer optional tells whether the request names the field at all, the inner one whether
    // it brings a value. An absent gross leaves the document's amount alone; one sent without a
    // value ends as a set outer and an empty inner optional, which applyChecked hands to the
    // setter as "no amount".
    std::optional<std::optional<Decimal>> gross;
    std::optional<std::optional<Decimal>> tax;
    // One optional fewer than the amounts: a currency can be replaced but not taken away, since
    // validateCurrency accepts nothing but three letters.
    std::optional<QString> currency;
    // An empty list is still a set value and reaches mxSetTagsUIDList, whereas a missing list
    // leaves the tags untouched.
    std::optional<QStringList> tagUIDs;
};

// Runs the checks that can refuse a request, so that applyChecked has no failure to report and a
// refused request changes no document. The first problem found ends the check. With mayCreate off,
// the tag, category and contact titles have to belong to existing records.
Result<CheckedWriteProps> checkWriteProps(const ReceiptWriteProps &props, Context &moc, bool mayCreate)
{
    CheckedWriteProps checked;
    if (props.gross) {
        Result<std::optional<Decimal>> gross =
            KelvaraActionServices::parseDecimal(props.gross->value(), QStringLiteral("gross"));
        if (!gross)
            return gross.error();
        // gross.value() is itself an optional, and assigning it sets the outer one even when it is
        // empty. This keeps "no amount" apart from "not mentioned".
        checked.gross = gross.value();
    }
    if (props.tax) {
        Result<std::optional<Decimal>> tax =
            KelvaraActionServices::parseDecimal(props.tax->value(), QStringLiteral("tax"));
        if (!tax)
            return tax.error();
        checked.tax = tax.value();
    }
    if (props.currency) {
        Result<QString> currency = KelvaraActionServices::validateCurrency(*props.currency);
        if (!currency)
            return currency.error();
        checked.currency = currency.value();
    }
    // Tags come after the amounts and the currency because looking them up can create records: a
    // request with an unreadable gross and a new tag is refused before the tag is made.
    if (props.tags) {
        // Tags made for the titles before one that fails stay made.
        QStringList uids;
        for (const QString &title : *props.tags) {
            const std::optional<QString> uid = mxGetOrCreateTagUID(&moc, title, mayCreate);
            if (!uid) {
                // A missing uid is reported in two ways: as an unusable name when tags may be
                // made, as an unknown title when they may not.
                if (mayCreate)
                    return KelvaraServiceError::invalidValue(
                        QStringLiteral("tags"), QStringLiteral("Tag name '") + title + QStringLiteral("' is empty or invalid."));
                return KelvaraServiceError::unknownTitle(QStringLiteral("tags"), title);
            }
            uids.append(*uid);
        }
        checked.tagUIDs = uids;
    }
    // applyChecked resolves these titles through assignedUID, which makes a missing record and
    // knows nothing of mayCreate, so a title without a record has to be stopped here. A change
    // that clears the field has no title to look up and passes.
    if (!mayCreate) {
        if (props.category && props.category->isSet()
            && !CategorySchema::recordByTitle(&moc, props.category->m_value))
            return KelvaraServiceError::unknownTitle(QStringLiteral("categories"), props.category->m_value);
        if (props.contact && props.contact->isSet() && !ContactSchema::recordByTitle(&moc, props.contact->m_value))
            return KelvaraServiceError::unknownTitle(QStringLiteral("contacts"), props.contact->m_value);
    }
    return checked;
}

// The uid of the active record of the entity with the title, found or made.
std::optional<QString> assignedUID(DocumentSchema &document, const QString &entityName, const QString &title)
{
    BaseSchema *record = mxAssignByTitleWithEntityName(document, entityName, title);
    return record ? record->uid() : std::nullopt;
}

// Writes the fields the request names and leaves the rest as they are. Amounts, currency and tags
// come from the checked values, not from props: a currency sent as "eur" is set as "EUR". Nothing
// is saved here; the caller saves once afterwards.
void applyChecked(const ReceiptWriteProps &props, const CheckedWriteProps &checked, DocumentSchema &document)
{
    if (props.isDocument)
        setMxIsDocument(document, *props.isDocument);
    // A cleared title becomes an empty string, unlike the reference and the notes, whose setters
    // are handed the missing value as it is.
    if (props.title)
        document.setTitle(props.title->value().value_or(QString()));
    if (props.reference)
        document.setName(props.reference->value());
    if (props.notes)
        document.setNotes(props.notes->value());
    if (props.date)
        setDayDate(document, props.date->value());
    if (props.paymentDate)
        setDayPaymentDate(document, props.paymentDate->value());
    if (checked.currency)
        setMxCurrencyCode(document, *checked.currency);
    if (checked.gross)
        setMxGross(document, *checked.gross);
    if (checked.tax)
        document.setTax(*checked.tax);
    if (props.credit)
        document.setCredit(*props.credit);
    if (props.marked)
        document.setStar(*props.marked);
    if (props.confirmed)
        document.setConfirmed(*props.confirmed);
    if (props.trashed)
        DocumentActions::setInTrash(document, *props.trashed);
    if (props.iban)
        document.setIban(props.iban->value());
    if (props.category) {
        if (props.category->isSet()) {
            // If no record comes back, the document keeps the category it had; an explicit
            // clearing goes through the else branch. The contact below follows the same rule.
            if (const std::optional<QString> uid = assignedUID(document, kCategorySchemaEntityName, props.category->m_value))
                document.setCategory(uid);
        } else {
            document.setCategory(std::nullopt);
        }
    }
    if (props.contact) {
        if (props.contact->isSet()) {
            if (const std::optional<QString> uid = assignedUID(document, kContactSchemaEntityName, props.contact->m_value))
                document.setContact(uid);
        } else {
            document.setContact(std::nullopt);
        }
    }
    if (checked.tagUIDs)
        mxSetTagsUIDList(document, *checked.tagUIDs);
}

// Shared by createMetadata and applyMetadataProps, so creating and renaming refuse an empty title
// in the same words.
Error emptyTitle()
{
    return KelvaraServiceError::invalidValue(QStringLiteral("title"), QStringLiteral("The title must not be empty."));
}

// metadataExists for another record of the kind with the title; none when
// the title is free (or this record's own).
std::optional<Error> titleTaken(Context &moc, MetadataKind kind, const QString &title, const BaseSchema *self)
{
    const BaseSchema *existing = metadataKindRow(kind).recordByTitle(&moc, title);
    // On an update the record may find itself, for example when its title is sent unchanged, and
    // that is no conflict. createMetadata passes null for self, so there any match counts.
    if (!existing || (self && existing->uid() == self->uid()))
        return std::nullopt;
    // The error quotes the title and uid of the record found, so the caller can go on with that
    // one instead.
    return KelvaraServiceError::metadataExists(metadataKindText(kind), existing->title().value_or(QString()),
                                               existing->uid().value_or(QString()));
}

ReceiptMetadataItemDTO metadataItem(const BaseSchema &record)
{
    return ReceiptMetadataItemDTO{record.uid().value_or(QString()), record.title().value_or(QString()),
                                  record.mxIsArchived()};
}

// Without a change the field stays as it is; a change without a value calls the setter with none.
// Passing the setter as a member pointer lets the plain text fields share this rule.
void setText(ContactSchema &contact, void (ContactSchema::*setter)(const std::optional<QString> &),
             const std::optional<FieldChange<QString>> &change)
{
    if (change)
        (contact.*setter)(change->value());
}

} // namespace

Result<std::optional<Decimal>> KelvaraActionServices::parseDecimal(const std::optional<QString> &text,
                                                                   const QString &field)
{
    // No text is a success, not an error: the amount is to be cleared, and the result holds an
    // empty optional.
    if (!text)
        return std::optional<Decimal>();
    const std::optional<Decimal> value = Decimal::fromString(*text);
    // A parse can succeed and still give NaN, which cannot serve as an amount, so it is refused
    // like unreadable text.
    if (!value || value->isNaN())
        return KelvaraServiceError::invalidValue(
            field, QStringLiteral("'") + *text + QStringLiteral("' is not a decimal number like '12.90'."));
    return value;
}

// Checks the form of the code, not whether it is in use: "eur" becomes "EUR" and passes, "EURO"
// fails on its length, "E1R" on the digit, and "XYZ" passes.
Result<QString> KelvaraActionServices::validateCurrency(const QString &text)
{
    const QString code = text.toUpper();
    // isLetter() accepts letters of other scripts too; the bound of 128 is what keeps out an 'É'
    // (201).
    const bool valid = code.size() == 3 && std::all_of(code.begin(), code.end(), [](QChar c) {
                           return c.unicode() < 128 && c.isLetter();
                       });
    if (!valid)
        return KelvaraServiceError::invalidValue(
            QStringLiteral("currency"),
            QStringLiteral("'") + text + QStringLiteral("' is not a 3-letter ISO 4217 currency code like 'EUR'."));
    return code;
}

// Finishes the checks before touching the document, so an error means that none of its fields
// changed. The changes stay unsaved until the caller saves the context.
Result<void> KelvaraActionServices::applyWriteProps(const ReceiptWriteProps &props, DocumentSchema &document,
                                                    Context &moc, bool mayCreate)
{
    Result<CheckedWriteProps> checked = checkWriteProps(props, moc, mayCreate);
    if (!checked)
        return checked.error();
    applyChecked(props, checked.value(), document);
    return {};
}

// Without a manager, done is called before this method returns; otherwise it is called from the
// callback of the wait. Callers must cope with both.
void KelvaraActionServices::whenWritten(const std::shared_ptr<Library> &library, std::function<void(Result<void>)> done,
                                        std::chrono::milliseconds timeout)
{
    const std::shared_ptr<MxSyncManager> sync = library ? library->sync() : nullptr;
    if (!sync)
        return done({}); // closed: its close drained the write loop and kept the rest in its status file
    // The library holds its manager while open, and its close drains the
    // write queue (this wait included) before it lets the manager go.
    whenSavedChangesWritten(*sync, timeout, [done = std::move(done)](Result<void> written) {
        // A failure of the wait becomes notWritten, whatever its cause, with the original message
        // as the detail.
        if (!written)
            return done(KelvaraServiceError::notWritten(written.error().message));
        done({});
    });
}

Result<ReceiptDetailDTO> KelvaraActionServices::createReceipt(const ReceiptWriteProps &props)
{
    Result<LibraryContext> current = requireLibraryContext();
    if (!current)
        return current.error();
    const auto &[library, moc] = current.value();
    // Every check before the document exists: a tag made on the way saves
    // the context, and a failed create must leave no document behind.
    Result<CheckedWriteProps> checked = checkWriteProps(props, *moc, true);
    if (!checked)
        return checked.error();
    // applyWriteProps is of no use here, as it wants a document before its checks run; so its two
    // halves are called separately, with the new document made in between.
    DocumentSchema *document = DocumentActions(*moc, library).newDocument(QStringLiteral("mcp"));
    if (!document)
        return KelvaraServiceError::libraryNotReady();
    applyChecked(props, checked.value(), *document);
    mxSaveAndHandleError(*moc);
    return makeDetail(*document, kDetailTextLimit);
}

Result<ReceiptDetailDTO> KelvaraActionServices::updateReceipt(const QString &uid, const ReceiptWriteProps &props,
                                                               const std::optional<QStringList> &restrictToUIDs)
{
    Result<ScopedDocument> scoped = scopedDocument(uid, restrictToUIDs);
    if (!scoped)
        return scoped.error();
    const std::shared_ptr<Context> &moc = scoped.value().moc;
    DocumentSchema *document = scoped.value().document;
    // Asked before applyWriteProps, whose checks may already create tags: a refused update of a
    // locked receipt leaves no new tag behind.
    if (mxIsLocked(*document))
        return KelvaraServiceError::locked(uid);
    // The last argument tests whether a limit was given, not whether it has entries: an empty list
    // is still a limit, and then no new tags, categories or contacts may be made.
    if (Result<void> applied = applyWriteProps(props, *document, *moc, !restrictToUIDs); !applied)
        return applied.error();
    mxSaveAndHandleError(*moc);
    return makeDetail(*document, kDetailTextLimit);
}

// The refusals come before the first setter, so an error leaves the record as it was and
// updateMetadata has nothing to undo. Saving is left to the caller.
Result<void> KelvaraActionServices::applyMetadataProps(const MetadataWriteProps &props, BaseSchema &record,
                                                       MetadataKind kind, bool skipTitle)
{
    Context *moc = record.managedObjectContext();
    if (!moc)
        return KelvaraServiceError::libraryNotReady();
    // Without this check, contact fields sent for a tag would be dropped silently, because the
    // setters for them run only on a ContactSchema.
    if (props.hasContactFields() && kind != MetadataKind::contacts)
        return KelvaraServiceError::invalidValue(
            QStringLiteral("type"),
            QStringLiteral("Contact fields (address, email, ...) are only valid for type 'contacts'."));
    // Held apart from the record until the checks have passed. With skipTitle a title in props is
    // ignored, since createMetadata has already made the record with its own.
    std::optional<QString> title;
    if (!skipTitle && props.title) {
        title = mxCollapsingWhitespace(*props.title);
        if (title->isEmpty())
            return emptyTitle();
        if (std::optional<Error> taken = titleTaken(*moc, kind, *title, &record))
            return *taken;
    }
    if (title)
        record.setTitle(title);
    if (props.notes)
        record.setNotes(props.notes->value());
    if (props.archived)
        record.setMxIsArchived(*props.archived);
    if (auto *contact = record_cast<ContactSchema>(&record)) {
        setText(*contact, &ContactSchema::setAddress, props.address);
        setText(*contact, &ContactSchema::setEmail, props.email);
        setText(*contact, &ContactSchema::setPhone, props.phone);
        setText(*contact, &ContactSchema::setWebsite, props.website);
        setText(*contact, &ContactSchema::setCountry, props.country);
        // The change must be set, as it is read here without a test; both calls stand behind an if
        // for that reason. "at61 1904" becomes "AT611904", so a number typed with or without
        // spaces is stored alike.
        const auto compact = [](const std::optional<FieldChange<QString>> &change) -> std::optional<QString> {
            const std::optional<QString> value = change->value();
            return value ? std::optional(mxRemovingWhitespace(*value).toUpper()) : std::nullopt;
        };
        if (props.iban)
            contact->setIban(compact(props.iban));
        if (props.vatId)
            contact->setVatId(compact(props.vatId));
        if (props.accountHolder) {
            // A holder of spaces alone counts as cleared. Spaces within the name stay.
            const QString holder = props.accountHolder->value().value_or(QString()).trimmed();
            contact->setAccountHolder(holder.isEmpty() ? std::nullopt : std::optional(holder));
        }
    }
    return {};
}

Result<ReceiptMetadataItemDTO> KelvaraActionServices::createMetadata(MetadataKind kind, const QString &title,
                                                                     const MetadataWriteProps &props)
{
    Result<LibraryContext> current = requireLibraryContext();
    if (!current)
        return current.error();
    const std::shared_ptr<Context> &moc = current.value().moc;
    // Normalized as in applyMetadataProps, so creating and renaming compare titles in the same
    // form.
    const QString normalized = mxCollapsingWhitespace(title);
    if (normalized.isEmpty())
        return emptyTitle();
    if (std::optional<Error> taken = titleTaken(*moc, kind, normalized, nullptr))
        return *taken;
    BaseSchema *record = metadataKindRow(kind).create(moc.get(), normalized, QStringLiteral("mcp"));
    if (!record)
        return KelvaraServiceError::libraryNotReady();
    // Contact fields sent for another kind are found only now, when the record already exists in
    // the context, so a failure has to delete it again before returning.
    if (Result<void> applied = applyMetadataProps(props, *record, kind, true); !applied) {
        moc->deleteObject(record);
        return applied.error();
    }
    mxSaveAndHandleError(*moc);
    return metadataItem(*record);
}

Result<ReceiptMetadataItemDTO> KelvaraActionServices::updateMetadata(MetadataKind kind, const QString &uid,
                                                                     const MetadataWriteProps &props)
{
    Result<LibraryContext> current = requireLibraryContext();
    if (!current)
        return current.error();
    const std::shared_ptr<Context> &moc = current.value().moc;
    BaseSchema *record = metadataKindRow(kind).record(moc.get(), uid);
    if (!record)
        return KelvaraServiceError::metadataNotFound(metadataKindText(kind), uid);
    if (Result<void> applied = applyMetadataProps(props, *record, kind, false); !applied)
        return applied.error();
    // The title may just have changed, so what is cached for the uid has to go. A kind may have no
    // such function, hence the test.
    if (const auto forget = metadataKindRow(kind).forgetCachedTitle)
        forget(*moc, uid);
    mxSaveAndHandleError(*moc);
    return metadataItem(*record);
}

} // namespace kelvara

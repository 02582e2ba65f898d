/*
 * Exercises the service calls that create and update receipts and their metadata (categories,
 * contacts, tags) on a small library prepared by a fixture. A test fills a props struct, hands it
 * to KelvaraActionServices, and then compares either the error message of the failed result or the
 * returned detail together with the stored record. Error texts are compared whole, because they
 * also show which of several possible checks answered first. The service calls are expected to
 * save by themselves, so the tests look for a context without pending changes instead of saving
 * after a call. The last test follows a create and an update through the written sync data into a
 * second device.
 */
#include "McpLibrary.h"

#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/model/DocumentTags.h"
#include "core/model/TagCache.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/MxSyncManager.h"
#include "support/Decimals.h"
#include "support/sync/Device.h"

#include <QFile>
#include <QTemporaryDir>

namespace kelvara::test {
namespace {

// The records made here are named by uid throughout the tests, so changing a uid or title breaks
// expectations far away, such as the duplicate message that quotes 'contact-cab'.
class WritingTest : public McpLibrary
{
protected:
    WritingTest()
    {
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a missing context only
        // ends the setup here. Every test therefore starts with ASSERT_TRUE(moc) before it touches
        // a record.
        if (!moc)
            return;
        CategorySchema::mxCreateRecord(moc.get(), QStringLiteral("category-food"), QStringLiteral("Food"));
        ContactSchema::mxCreateRecord(moc.get(), QStringLiteral("contact-cab"), QStringLiteral("Cab Company"));
        TagSchema::mxCreateRecord(moc.get(), QStringLiteral("tag-trip"), QStringLiteral("trip"));
        // The payment date and the tag are there to be removed: the update test clears both and
        // would prove nothing on a document without them. Dates are plain numbers of year, month
        // and day, so 20240315 is 15 March 2024.
        document(QStringLiteral("taxi"), [](DocumentSchema &d) {
            d.setDate(20240315);
            d.setPaymentDate(20240320);
            d.setGross(dec("12.90"));
            mxSetTagsUIDList(d, {QStringLiteral("tag-trip")});
        });
        // A record that exists but is marked deleted, so that "not found" can be told apart from
        // "outside the scope" with one and the same uid.
        document(QStringLiteral("gone"), [](DocumentSchema &d) { d.setMxIsDeleted(true); });
        save();
    }

    // Renders the whole detail as one text, so a single comparison before and after a call notices
    // a change in whichever field the detail carries. A missing document gives "none" instead of a
    // crash.
    QString detailText(const QString &uid)
    {
        DocumentSchema *d = find(uid);
        return d ? mcpJSONText(KelvaraActionServices::makeDetail(*d, 100)) : QStringLiteral("none");
    }
    qsizetype documentCount() { return mxFetchRecords<DocumentSchema>(*moc).size(); }
};

// Wraps a value for the props fields that know three states: an empty optional leaves the field
// alone, FieldChange::clear() empties it, and this sets it. T is deduced from the argument, so
// texts must come in as QString; a bare literal would give a FieldChange of a char pointer.
template<typename T>
std::optional<FieldChange<T>> set(T value)
{
    return FieldChange<T>::set(std::move(value));
}

TEST_F(WritingTest, EveryCheckComesBeforeAnyChange)
{
    ASSERT_TRUE(moc);
    // Every case carries a valid title change beside its faulty part. An update that applied
    // fields while still checking others would leave "changed" in the document and fail the
    // comparison below.
    const auto props = [](const std::function<void(ReceiptWriteProps &)> &edit) {
        ReceiptWriteProps p;
        p.title = set(QStringLiteral("changed")); // never reaches the document
        edit(p);
        return p;
    };
    // An empty optional means access to the whole library; a list limits access to the uids in it.
    const std::optional<QStringList> everything;
    const std::optional<QStringList> scope = QStringList{QStringLiteral("taxi")};
    // Several rows differ only in the scope to pin down which check answers. A blank tag is "empty
    // or invalid" with full access but "no entry named" within a scope, where no entry may be
    // made. The uid 'gone' is refused as outside the selection when there is a scope, and as not
    // found without one, so the scope check must not depend on the look-up.
    const struct {
        const char *name;
        const char *uid;
        ReceiptWriteProps props;
        std::optional<QStringList> scope;
        const char *message;
    } cases[] = {
        {"gross no number", "taxi", props([](auto &p) { p.gross = set(QStringLiteral("abc")); }), everything,
         "Invalid value for 'gross': 'abc' is not a decimal number like '12.90'."},
        {"tax no number", "taxi", props([](auto &p) { p.tax = set(QStringLiteral("x1")); }), everything,
         "Invalid value for 'tax': 'x1' is not a decimal number like '12.90'."},
        {"four letters", "taxi", props([](auto &p) { p.currency = QStringLiteral("EURO"); }), everything,
         "Invalid value for 'currency': 'EURO' is not a 3-letter ISO 4217 currency code like 'EUR'."},
        {"a currency sign", "taxi", props([](auto &p) { p.currency = QStringLiteral("€"); }), everything,
         "Invalid value for 'currency': '€' is not a 3-letter ISO 4217 currency code like 'EUR'."},
        {"letters beyond ASCII", "taxi", props([](auto &p) { p.currency = QStringLiteral("çhf"); }), everything,
         "Invalid value for 'currency': 'çhf' is not a 3-letter ISO 4217 currency code like 'EUR'."},
        {"a blank tag", "taxi", props([](auto &p) { p.tags = texts({"made-before", "  "}); }), everything,
         "Invalid value for 'tags': Tag name '  ' is empty or invalid."},
        {"a blank tag in the scope", "taxi", props([](auto &p) { p.tags = texts({"  "}); }), scope,
         "No tags entry named '  ' exists. Creating new entries is disabled while access is limited to the "
         "current selection."},
        {"an unknown tag in the scope", "taxi", props([](auto &p) { p.tags = texts({"trip", "new"}); }), scope,
         "No tags entry named 'new' exists. Creating new entries is disabled while access is limited to the "
         "current selection."},
        {"an unknown category in the scope", "taxi", props([](auto &p) { p.category = set(QStringLiteral("Fuel")); }),
         scope,
         "No categories entry named 'Fuel' exists. Creating new entries is disabled while access is limited to "
         "the current selection."},
        {"an unknown contact in the scope", "taxi", props([](auto &p) { p.contact = set(QStringLiteral("Nobody")); }),
         scope,
         "No contacts entry named 'Nobody' exists. Creating new entries is disabled while access is limited to "
         "the current selection."},
        {"outside the scope, before the look-up", "gone", props([](auto &) {}), scope,
         "Receipt 'gone' is not part of the current selection. Access is limited to the current selection in "
         "Settings > MCP Server."},
        {"a deleted document", "gone", props([](auto &) {}), everything, "No receipt found with uid 'gone'."},
    };
    // Taken once, before the first case, so a change that slips through is reported under the name
    // of the case that caused it.
    const QString before = detailText(QStringLiteral("taxi"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected messages hold '€' and 'ç' and must be decoded as UTF-8; the uids are plain
        // ASCII.
        EXPECT_EQ(messageOf(KelvaraActionServices::updateReceipt(QString::fromLatin1(c.uid), c.props, c.scope)),
                  QString::fromUtf8(c.message));
        EXPECT_EQ(detailText(QStringLiteral("taxi")), before);
    }
    // Tags are resolved in the order given: "made-before" is created, then the blank one fails the
    // call. The created tag stays, so a refused update leaves the document untouched but not
    // necessarily the list of tags.
    EXPECT_TRUE(TagSchema::recordByTitle(moc.get(), QStringLiteral("made-before"))) << "made before the failure";
    // Unlike the case above, these names were asked for within a scope, where a look-up that finds
    // nothing must not create an entry.
    EXPECT_FALSE(TagSchema::recordByTitle(moc.get(), QStringLiteral("new")));
    EXPECT_FALSE(CategorySchema::recordByTitle(moc.get(), QStringLiteral("Fuel")));
}

TEST_F(WritingTest, UpdatesChangeWhatIsGivenAndSaveAtOnce)
{
    ASSERT_TRUE(moc);
    ReceiptWriteProps props;
    props.title = FieldChange<QString>::clear();
    // Amounts come back as numbers, not as the text given: "12.90" is reported as "12.9". The
    // currency "xyz" is likewise accepted in lower case and reported as "XYZ".
    props.gross = set(QStringLiteral("12.90"));
    props.tax = set(QStringLiteral("2.1"));
    props.currency = QStringLiteral("xyz");
    props.paymentDate = FieldChange<QDateTime>::clear();
    props.date = set(QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    props.iban = set(QStringLiteral(" de12 3456 "));
    // Differs from the stored "Food" in case only and must find that entry; the uid check below
    // tells a match from a new category with the same title. "New Garage" has no counterpart and
    // is created.
    props.category = set(QStringLiteral("food"));
    props.contact = set(QStringLiteral("New Garage"));
    // An empty list removes all tags, while leaving the optional unset would keep them.
    props.tags = QStringList{};
    props.marked = true;
    const Result<ReceiptDetailDTO> updated =
        KelvaraActionServices::updateReceipt(QStringLiteral("taxi"), props, std::nullopt);
    ASSERT_TRUE(updated.ok()) << messageOf(updated).toStdString();
    const ReceiptDetailDTO &detail = updated.value();
    // A cleared title reads as an empty text, whereas a cleared payment date is absent altogether.
    EXPECT_EQ(detail.title, QStringLiteral(""));
    EXPECT_EQ(detail.amountsOriginal.gross, QStringLiteral("12.9"));
    EXPECT_EQ(detail.amountsOriginal.tax, QStringLiteral("2.1"));
    EXPECT_EQ(detail.amountsOriginal.currency, QStringLiteral("XYZ"));
    EXPECT_EQ(detail.paymentDate, std::nullopt);
    EXPECT_EQ(detail.date, QStringLiteral("2024-05-01T12:00:00.000Z"));
    EXPECT_EQ(detail.iban, QStringLiteral(" de12 3456 ")) << "a document keeps the IBAN as given";
    EXPECT_EQ(detail.category, QStringLiteral("Food"));
    EXPECT_EQ(find(QStringLiteral("taxi"))->category(), QStringLiteral("category-food")) << "matched, not made";
    EXPECT_EQ(detail.contact, QStringLiteral("New Garage"));
    EXPECT_TRUE(detail.tags.isEmpty());
    EXPECT_TRUE(detail.isMarked);
    EXPECT_FALSE(moc->hasChanges());

    // Starting from empty props makes the gross amount the only field in the second update.
    props = {};
    props.gross = FieldChange<QString>::clear();
    ASSERT_TRUE(KelvaraActionServices::updateReceipt(QStringLiteral("taxi"), props, std::nullopt).ok());
    EXPECT_EQ(find(QStringLiteral("taxi"))->gross(), std::nullopt);
}

TEST_F(WritingTest, ConfirmedDocumentsAreLockedWhileRevisionSafetyIsOn)
{
    ASSERT_TRUE(moc);
    // The mode has to be on before the document is confirmed. The confirming update itself still
    // passes, since the document is not yet confirmed when it arrives; only the next one is
    // refused.
    settings().setSRevisionSafetyMode(1);
    save();
    ReceiptWriteProps confirm;
    confirm.confirmed = true;
    ASSERT_TRUE(KelvaraActionServices::updateReceipt(QStringLiteral("taxi"), confirm, std::nullopt).ok());
    ReceiptWriteProps retitle;
    retitle.title = set(QStringLiteral("later"));
    EXPECT_EQ(messageOf(KelvaraActionServices::updateReceipt(QStringLiteral("taxi"), retitle, std::nullopt)),
              QStringLiteral("Receipt 'taxi' is confirmed and protected by the revision safety mode. It cannot be "
                             "modified."));
}

TEST_F(WritingTest, ACreatedDocumentComesFromTheAssistantTodayAndAFailedOneLeavesNone)
{
    ASSERT_TRUE(moc);
    const qsizetype before = documentCount();
    ReceiptWriteProps failing;
    // The valid name comes first, so a tag is already made when the empty one fails the call. That
    // tag remains, but no half-made document may.
    failing.tags = texts({"kept-tag", ""});
    EXPECT_EQ(messageOf(KelvaraActionServices::createReceipt(failing)),
              QStringLiteral("Invalid value for 'tags': Tag name '' is empty or invalid."));
    EXPECT_EQ(documentCount(), before);
    EXPECT_TRUE(TagSchema::recordByTitle(moc.get(), QStringLiteral("kept-tag")));

    ReceiptWriteProps props;
    props.title = set(QStringLiteral("Parking"));
    props.gross = set(QStringLiteral("4.50"));
    props.tags = texts({"trip", "Parking Fees"});
    const Result<ReceiptDetailDTO> created = KelvaraActionServices::createReceipt(props);
    ASSERT_TRUE(created.ok()) << messageOf(created).toStdString();
    EXPECT_EQ(created.value().via, QStringLiteral("mcp"));
    EXPECT_EQ(created.value().title, QStringLiteral("Parking"));
    EXPECT_EQ(created.value().amountsOriginal.gross, QStringLiteral("4.5"));
    // The tags are expected in a different order than they were given: "Parking Fees" before
    // "trip".
    EXPECT_EQ(created.value().tags, texts({"Parking Fees", "trip"}));
    // The props name no date, so both the document's date and its import group must fall on the
    // current day, in the same day number form that the model stores.
    const qint64 today = mxDayNumber(QDateTime::currentDateTime(), Calendar::current());
    DocumentSchema *document = find(created.value().uid);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->date(), today);
    EXPECT_EQ(document->importGroupDate(), today);
    // Counts from before the failed attempt, so it also confirms that only the second create added
    // a document.
    EXPECT_EQ(documentCount(), before + 1);
    EXPECT_FALSE(moc->hasChanges());
}

TEST_F(WritingTest, MetadataChecksComeInEachOperationsOrder)
{
    ASSERT_TRUE(moc);
    MetadataWriteProps none;
    MetadataWriteProps email;
    email.email = set(QStringLiteral("a@b.example"));
    // Wrong in two ways at once for a tag: it has a contact field and a blank title. The message
    // returned shows which check runs first.
    MetadataWriteProps emailAndBlankTitle = email;
    emailAndBlankTitle.title = QStringLiteral("   ");
    const QString contactFields =
        QStringLiteral("Invalid value for 'type': Contact fields (address, email, ...) are only valid for type "
                       "'contacts'.");
    const QString emptyTitle = QStringLiteral("Invalid value for 'title': The title must not be empty.");

    // Creating checks the title first: the blank title is reported although the email is not
    // allowed for a tag either. Updating, further down, reports the contact field first for the
    // same pair of mistakes.
    EXPECT_EQ(messageOf(KelvaraActionServices::createMetadata(MetadataKind::tags, QStringLiteral(" \n "), email)),
              emptyTitle);
    EXPECT_EQ(messageOf(KelvaraActionServices::createMetadata(MetadataKind::tags, QStringLiteral("mail"), email)),
              contactFields);
    EXPECT_FALSE(TagSchema::recordByTitle(moc.get(), QStringLiteral("mail"))) << "no tag left behind";
    EXPECT_EQ(messageOf(KelvaraActionServices::updateMetadata(MetadataKind::tags, QStringLiteral("tag-trip"),
                                                              emailAndBlankTitle)),
              contactFields);
    // The uid exists, but as a tag; the look-up must stay within the kind asked for.
    EXPECT_EQ(messageOf(KelvaraActionServices::updateMetadata(MetadataKind::contacts, QStringLiteral("tag-trip"), none)),
              QStringLiteral("No contacts entry found with uid 'tag-trip'."));

    // Outer blanks are trimmed and inner runs shrink to one space, so "  Acme   Corp \t" is stored
    // as "Acme Corp". The duplicate checks below ignore case and quote the stored spelling, not
    // the one given.
    const Result<ReceiptMetadataItemDTO> acme =
        KelvaraActionServices::createMetadata(MetadataKind::contacts, QStringLiteral("  Acme   Corp \t"), none);
    ASSERT_TRUE(acme.ok()) << messageOf(acme).toStdString();
    EXPECT_EQ(acme.value().title, QStringLiteral("Acme Corp"));
    EXPECT_EQ(acme.value().archived, false);
    EXPECT_EQ(messageOf(KelvaraActionServices::createMetadata(MetadataKind::contacts, QStringLiteral("ACME corp"), none)),
              QStringLiteral("A contacts entry named 'Acme Corp' already exists (uid '") + acme.value().uid
                  + QStringLiteral("')."));
    MetadataWriteProps rename;
    rename.title = QStringLiteral("cab company");
    EXPECT_EQ(messageOf(KelvaraActionServices::updateMetadata(MetadataKind::contacts, acme.value().uid, rename)),
              QStringLiteral("A contacts entry named 'Cab Company' already exists (uid 'contact-cab')."));
    // The duplicate check must leave out the entry being renamed, or saving an unchanged title
    // would fail against itself.
    rename.title = QStringLiteral("Acme Corp");
    EXPECT_TRUE(KelvaraActionServices::updateMetadata(MetadataKind::contacts, acme.value().uid, rename).ok())
        << "its own title";
}

TEST_F(WritingTest, ContactFieldsAreStoredInTheirFormAndTitlesShowAtOnce)
{
    ASSERT_TRUE(moc);
    find(QStringLiteral("taxi"))->setCategory(QStringLiteral("category-food"));
    save();
    // Reads the category title once before the rename. A title remembered from this read and not
    // refreshed would still say "Food" at the end of the test.
    ASSERT_EQ(KelvaraActionServices::receiptDetails(QStringLiteral("taxi"), 10, {}).value().category,
              QStringLiteral("Food"));

    MetadataWriteProps contact;
    // On a contact, IBAN and VAT id lose all blanks, the tab included, and turn to upper case. The
    // update test above expects the opposite for a document's IBAN, which stays exactly as given.
    contact.iban = set(QStringLiteral("de44 5001\t0517 5407 3249 31"));
    contact.vatId = set(QStringLiteral(" de 123 456 789 "));
    // Nothing but blanks counts as no value and is stored as null, while the address keeps the
    // blanks around it.
    contact.accountHolder = set(QStringLiteral("   "));
    contact.address = set(QStringLiteral(" Main Street 1 "));
    contact.archived = true;
    const Result<ReceiptMetadataItemDTO> updated =
        KelvaraActionServices::updateMetadata(MetadataKind::contacts, QStringLiteral("contact-cab"), contact);
    ASSERT_TRUE(updated.ok()) << messageOf(updated).toStdString();
    EXPECT_EQ(updated.value().archived, true);
    auto *cab = ContactSchema::mxGetRecord(moc.get(), QStringLiteral("contact-cab"));
    EXPECT_EQ(cab->iban(), QStringLiteral("DE44500105175407324931"));
    EXPECT_EQ(cab->vatId(), QStringLiteral("DE123456789"));
    EXPECT_EQ(cab->accountHolder(), std::nullopt);
    EXPECT_EQ(cab->address(), QStringLiteral(" Main Street 1 "));

    MetadataWriteProps rename;
    rename.title = QStringLiteral("Groceries");
    rename.notes = set(QStringLiteral("weekly"));
    ASSERT_TRUE(KelvaraActionServices::updateMetadata(MetadataKind::categories, QStringLiteral("category-food"), rename)
                    .ok());
    EXPECT_EQ(KelvaraActionServices::receiptDetails(QStringLiteral("taxi"), 10, {}).value().category,
              QStringLiteral("Groceries"));
    EXPECT_FALSE(moc->hasChanges());
}

TEST_F(WritingTest, ACreateAndAnUpdateReachASecondDevice)
{
    ASSERT_TRUE(moc);
    ReceiptWriteProps props;
    props.title = set(QStringLiteral("From the assistant"));
    props.gross = set(QStringLiteral("42.10"));
    props.tags = texts({"trip"});
    const Result<ReceiptDetailDTO> created = KelvaraActionServices::createReceipt(props);
    ASSERT_TRUE(created.ok()) << messageOf(created).toStdString();
    const QString uid = created.value().uid;
    // Carries only notes and the mark; the title and amount checked on the other device must
    // survive from the create.
    ReceiptWriteProps update;
    update.notes = set(QStringLiteral("checked"));
    update.marked = true;
    ASSERT_TRUE(KelvaraActionServices::updateReceipt(uid, update, std::nullopt).ok());
    // Both steps are needed before another device looks: the flush hands over the transactions not
    // yet written, and the wait lets the queued writes finish. Without them the second device
    // could open the package too early and miss the document.
    library->sync()->flushUnwrittenTransactions();
    library->sync()->writeQueue().waitUntilAllOperationsAreFinished();

    // The other device opens the package through a path of its own.
    QTemporaryDir linkFolder;
    const QString secondPath = linkFolder.filePath(QStringLiteral("Second.kelvara-space"));
    ASSERT_TRUE(QFile::link(package.url().toLocalFile(), secondPath));
    const QUrl secondUrl = QUrl::fromLocalFile(secondPath);
    Device other(secondUrl, std::make_shared<MxStorageSystem>(secondUrl));
    other.round();
    DocumentSchema *arrived = other.document(uid);
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(arrived->title(), QStringLiteral("From the assistant"));
    // Compared as a decimal, so "42.10" as given equals 42.1.
    EXPECT_EQ(arrived->gross(), dec("42.1"));
    EXPECT_EQ(arrived->notes(), QStringLiteral("checked"));
    EXPECT_TRUE(arrived->star());
    EXPECT_EQ(arrived->via(), QStringLiteral("mcp"));
    // The document stores the uid of the fixture's tag, which shows that the name "trip" was
    // matched to it and not made anew.
    EXPECT_EQ(mxTagsUIDList(*arrived), QStringList{QStringLiteral("tag-trip")});
    other.close();
}

} // namespace
} // namespace kelvara::test

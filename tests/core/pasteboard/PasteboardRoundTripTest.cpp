/*
 * Copies three documents from an encrypted library and reads them into a plain one, then compares
 * what arrived with what was written. The path is fillPasteboard, a copy reduced to bytes by
 * transferred(), PasteboardHelper's read and the import queue. Seen::of takes the same snapshot on
 * both sides, so the comparison needs neither the records nor the first library's file locations.
 * Writing and reading run in different time zones, which would expose a day stored as a point in
 * time. At the end the same bytes go back to their source library, where they must add nothing.
 */
#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/json/JsonReader.h"
#include "core/importer/ImportModuleServices.h"
#include "core/importer/MVImport.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/LibraryOpeningSupport.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactAssignment.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/TagSchema.h"
#include "core/model/TaxDetails.h"
#include "core/pasteboard/PasteboardHelper.h"
#include "core/pasteboard/PasteboardWriter.h"
#include "core/pdf/ScannedPagesPdf.h"
#include "core/storage/AssetStore.h"
#include "core/storage/DocumentAssetFiles.h"
#include "support/library/LibraryWithModules.h"
#include "support/Decimals.h"
#include "support/LogRecorder.h"
#include "support/ScopedTimeZone.h"
#include "support/Waiting.h"
#include "support/storage/Package.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// The shade sets the red channel, 0, 50 and 100 for shades 0 to 2, so each document gets a scan of
// its own and a mix-up of files changes the bytes. A failed build gives an empty array.
QByteArray scanPdf(int shade)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(shade * 50 % 256, 90, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return ScannedPagesPdf::build({png}).value_or(QByteArray());
}

// What another program holding the data hands over: every format as bytes.
std::unique_ptr<QMimeData> transferred(const QMimeData &data)
{
    // A plain QMimeData drops the DocumentsMimeData type and its items, so the reader has nothing
    // but the encoded formats to go by.
    auto copy = std::make_unique<QMimeData>();
    for (const QString &format : data.formats())
        copy->setData(format, data.data(format));
    return copy;
}

// A document as the comparison sees it.
struct Seen
{
    // Plain values stand in for the optionals: an unset text becomes an empty string and an unset
    // date becomes 0. Unset and empty therefore compare as equal.
    QString title, notes, reference, currency, gross, tax, taxLines, category, contact;
    qint64 date = 0, paymentDate = 0;
    QStringList tags;
    bool confirmed = false, marked = false;
    QByteArray file, original;

    static Seen of(DocumentSchema &d, Library &library)
    {
        Seen seen;
        seen.title = d.title().value_or(QString());
        seen.notes = d.notes().value_or(QString());
        seen.reference = d.name().value_or(QString());
        seen.currency = d.currencyCode().value_or(QString());
        seen.gross = d.gross() ? d.gross()->toString() : QString();
        seen.tax = d.tax() ? d.tax()->toString() : QString();
        // QMap iterates in key order, so the same tax details give the same string whatever order
        // they were entered in.
        const QMap<QString, Decimal> lines = mxTaxDetailsObject(d);
        for (auto it = lines.cbegin(); it != lines.cend(); ++it)
            seen.taxLines += it.key() + u'=' + it.value().toString() + u';';
        seen.category = mxCategoryTitle(d).value_or(QString());
        seen.contact = mxContactTitle(d).value_or(QString());
        seen.date = d.date().value_or(0);
        seen.paymentDate = d.paymentDate().value_or(0);
        for (TagSchema *tag : mxTags(d))
            seen.tags.append(tag->title().value_or(QString()));
        // Sorted because the comparison is about which tags a document has, not the order in which
        // they are returned.
        seen.tags.sort();
        seen.confirmed = d.confirmed();
        seen.marked = d.star();
        // The stored bytes are kept rather than the URL, so the result does not depend on where
        // each library files its assets.
        if (d.asset())
            seen.file = library.assetStore().mxAssetDataForUrl(*d.asset()).value_or(QByteArray());
        if (d.assetOriginal())
            seen.original = library.assetStore().mxAssetDataForUrl(*d.assetOriginal()).value_or(QByteArray());
        return seen;
    }
    // The defaulted comparison takes in each member, so a field added here is checked by the round
    // trip as soon as of() fills it.
    friend bool operator==(const Seen &, const Seen &) = default;
};

std::unique_ptr<LibraryImportModule> realImportModule(Library &library)
{
    return std::make_unique<MVImport>(library, ImportModuleServices{});
}

qsizetype documentCount(Library &library)
{
    return library.moc()->performAndWait([&] {
        // A failed fetch gives -1, which cannot be mistaken for an empty library's 0.
        const Result<QList<ObjectID>> ids = library.moc()->executeForIds(DocumentSchema::fetchRequest());
        return ids ? ids.value().size() : qsizetype(-1);
    });
}

TEST(PasteboardRoundTrip, DocumentsCopiedInOneLibraryArriveWholeInAnother)
{
    test::EncryptedPackage sealed;
    test::Package plain(u"0workspace00000000000000b1"_s);
    test::OpeningHarness harnessA;
    harnessA.services.makeImportModule = realImportModule;
    // The order matters: tryUnlock reads the pending encryption, so that can be cleared only
    // afterwards, and the interrupted read is resumed last. A failed assertion leaves just this
    // lambda, without resuming the read.
    harnessA.services.unlockLibrary = [](Library &library) {
        ASSERT_TRUE(library.storage()->tryUnlock(test::EncryptedPackage::password(), *library.pendingEncryption()));
        library.setPendingEncryption(std::nullopt);
        library.continueWithFinishRead();
    };
    test::OpeningHarness harnessB;
    harnessB.services.makeImportModule = realImportModule;

    // Written in the encrypted library, on the other side of the world.
    std::unique_ptr<QMimeData> copy;
    std::vector<Seen> written;
    QStringList uids;
    const std::shared_ptr<Library> a = harnessA.openReady(sealed.url());
    ASSERT_TRUE(a);
    {
        // The zone holds for this block only, so the reading part below can set its own.
        test::ScopedTimeZone zone("Pacific/Auckland");
        Context &moc = *a->moc();
        QList<DocumentSchema *> documents;
        for (int i = 0; i < 3; ++i) {
            DocumentSchema *d = createDocument(&moc);
            ASSERT_TRUE(d);
            d->setTitle(u"Invoice %1"_s.arg(i));
            d->setNotes(u"note %1"_s.arg(i));
            d->setName(u"R-%1"_s.arg(i));
            // Both times lie close to midnight on purpose. In Auckland 00:15 on 1 February is
            // 11:15 UTC on 31 January, so a payment date carried as a point in time would arrive a
            // day early.
            setDayDate(*d, QDateTime(QDate(2024, 1 + i, 28), QTime(23, 30)));
            // Document 1 stays without a payment date, so a missing value makes the trip as well.
            if (i != 1)
                setDayPaymentDate(*d, QDateTime(QDate(2024, 2 + i, 1), QTime(0, 15)));
            d->setCurrencyCode(i == 2 ? u"USD"_s : u"EUR"_s);
            d->setGross(test::dec(u"119.99"_s));
            mxSetTaxDetailWithPercent(*d, test::dec(u"19"_s), test::dec(u"15.16"_s));
            mxSetTaxDetailWithPercent(*d, test::dec(u"7"_s), test::dec(u"1.05"_s));
            mxTaxUpdateSum(*d);
            // "travel" and the category are shared by all three documents, while the second tag
            // and the contact differ, so both repeated and single titles have to be matched on
            // arrival.
            mxSetTagTitles(*d, {u"travel"_s, u"client %1"_s.arg(i)});
            mxAssignCategoryByTitle(*d, u"Hotels"_s);
            mxAssignContactWithTitle(*d, u"ACME %1"_s.arg(i));
            // Document 0 is confirmed, document 1 is starred and document 2 is neither, so swapped
            // or lost flags show up.
            d->setConfirmed(i == 0);
            d->setStar(i == 1);
            ASSERT_TRUE(mxStoreAsset(*d, scanPdf(i), u"scan %1"_s.arg(i), u"application/pdf"_s));
            if (i == 0) {
                ASSERT_TRUE(mxStoreAssetOriginal(*d, "original bytes", u"photo.jpg"_s, u"image/jpeg"_s));
            }
            documents.append(d);
            uids.append(*d->uid());
        }
        // Saved before the snapshots and the pasteboard are made, so both describe the stored
        // state.
        ASSERT_TRUE(mxSaveAndHandleError(moc));
        for (DocumentSchema *d : documents)
            written.push_back(Seen::of(*d, *a));
        // This object ends with the block; from then on the test works from the copied bytes
        // alone.
        std::unique_ptr<DocumentsMimeData> data(fillPasteboard(documents, a));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->items().size(), 3);
        copy = transferred(*data);
    }
    EXPECT_TRUE(copy->hasFormat(PasteboardType::documentV1));
    EXPECT_TRUE(copy->hasFormat(PasteboardType::documentV2));
    // The URLs are decoded again from the copied bytes, one for each document, and the files
    // behind them must already be on disk.
    EXPECT_EQ(copy->urls().size(), 3);
    for (const QUrl &url : copy->urls())
        EXPECT_TRUE(QFile::exists(url.toLocalFile())) << url.toString().toStdString();

    // Read in the other library, in another time zone.
    const std::shared_ptr<Library> b = harnessB.openReady(plain.url());
    ASSERT_TRUE(b);
    {
        test::ScopedTimeZone zone("America/Los_Angeles");
        CurrentLibrarySlot::assign(b);
        const qsizetype before = documentCount(*b);
        ASSERT_TRUE(PasteboardHelper::shared().read(*copy, b, std::nullopt, false));
        // The import runs on the module's queue. Waiting for it and then handling the posted
        // events lets work handed back to this thread finish before the documents are counted.
        test::modulesOf(*b)->importModule()->importQueue().waitUntilAllOperationsAreFinished();
        test::processPostedEvents();
        EXPECT_EQ(documentCount(*b), before + 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // The lookup by the source's uid succeeds only if the import keeps the uid.
            DocumentSchema *arrived = DocumentSchema::mxGetRecord(b->moc().get(), uids.at(i));
            ASSERT_TRUE(arrived);
            const Seen seen = Seen::of(*arrived, *b);
            // The single fields make a failure readable; the last line also covers the rest, such
            // as notes, amounts, contact, flags and the original file.
            EXPECT_EQ(seen.title, written[i].title);
            EXPECT_EQ(seen.date, written[i].date);
            EXPECT_EQ(seen.paymentDate, written[i].paymentDate);
            EXPECT_EQ(seen.taxLines, written[i].taxLines);
            EXPECT_EQ(seen.tags, written[i].tags);
            EXPECT_EQ(seen.file.size(), written[i].file.size());
            EXPECT_TRUE(seen == written[i]);
        }
    }

    // Read back in the library it came from: nothing new.
    CurrentLibrarySlot::assign(a);
    // The read still reports success although these uids exist here already, so the unchanged
    // count is what shows that no duplicates were made.
    const qsizetype inA = documentCount(*a);
    EXPECT_TRUE(PasteboardHelper::shared().read(*copy, a, std::nullopt, false));
    test::modulesOf(*a)->importModule()->importQueue().waitUntilAllOperationsAreFinished();
    test::processPostedEvents();
    EXPECT_EQ(documentCount(*a), inA);
}

} // namespace
} // namespace kelvara

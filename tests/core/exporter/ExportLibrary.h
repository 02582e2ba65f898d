/*
 * Builds the library the export tests run on: the constructor fills a NavigationLibrary with
 * settings, a category, a contact, a tag and documents, then saves once, so a test can export
 * right after creating it. The texts and amounts are picked to strain quoting, separators and
 * rounding. Tests pass `documents` to the exporters and may extend or replace that list.
 * attachFile() writes bytes into a package storage and then points a document at them through an
 * asset URL.
 */
#pragma once

// A library for the export tests: rates 19, 7 and 0, currency EUR, and
//
//   doc     kind                 gross   tax lines           notes
//   docA    expense, EUR         119.00  19: 19              quote " and ; in the title
//   docB    credit, EUR         1234.50  7: 0.135, 0: 0.125  two lines of notes
//   docC    expense, USD         100.00  19: 1.005           exchange rate 0.9
//   docD    plain document       -       -                   a document type, no money
//
// No document has a file until attachFile() gives it one.

#include "core/model/AppWorkspace.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TaxDetails.h"
#include "core/storage/AssetContent.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/MxStorageSystem.h"
#include "foundation/DateTestSupport.h"
#include "support/Decimals.h"
#include "support/PackageFolder.h"
#include "support/ScopedUserLocale.h"
#include "support/navigation/NavigationLibrary.h"

#include <QList>
#include <QLocale>

#include <memory>

namespace kelvara::test {

struct ExportLibrary
{
    NavigationLibrary lib;
    // Plain pointers from `lib`, in the order docA to docD at first; this struct does not delete
    // them.
    QList<DocumentSchema *> documents;

    ExportLibrary()
    {
        // The workspace is dereferenced on the next line, so one has to exist before the currency
        // is set.
        if (!lib.moc->workspace())
            lib.moc->setWorkspace(std::make_shared<AppWorkspace>());
        lib.moc->workspace()->setDefaultCurrency(QStringLiteral("EUR"));
        // The keys are the rates as text, the same spelling the documents use in their tax
        // details, such as "19".
        lib.settings().setSTaxRatesJson(QByteArray(R"({"19":{"rate":19},"7":{"rate":7},"0":{"rate":0}})"));
        lib.category(QStringLiteral("catTravel"), QStringLiteral("Travel: \"far\""));
        lib.contact(QStringLiteral("conAcme"), QStringLiteral("ACME; Corp"));
        lib.tag(QStringLiteral("tagRC"), QStringLiteral("reverse"));
        // The setting takes the tag's id, not its title "reverse"; docA carries the same id in its
        // tags.
        lib.settings().setSReverseCharge(QStringLiteral("tagRC"));

        documents.append(lib.document(QStringLiteral("docA"), [](DocumentSchema &doc) {
            doc.setTitle(QStringLiteral("Train \"ICE\"; Berlin"));
            doc.setName(QStringLiteral("R-1"));
            doc.setDate(20240501);
            // Dates are whole numbers read as year, month, day: 20240503 is 3 May 2024.
            doc.setPaymentDate(20240503);
            doc.setCategory(QStringLiteral("catTravel"));
            doc.setContact(QStringLiteral("conAcme"));
            doc.setCurrencyCode(QStringLiteral("EUR"));
            doc.setGross(dec("119"));
            doc.setAmount(dec("119"));
            doc.setTax(dec("19"));
            doc.setTaxDetailsJson(QStringLiteral(R"({"19":19})"));
            doc.setTagsJson(QStringLiteral(R"({"tagRC":true})"));
        }));
        documents.append(lib.document(QStringLiteral("docB"), [](DocumentSchema &doc) {
            doc.setTitle(QStringLiteral("Invoice"));
            doc.setNotes(QStringLiteral("first line\nsecond line"));
            doc.setDate(20241231);
            doc.setCredit(true);
            doc.setCurrencyCode(QStringLiteral("EUR"));
            doc.setGross(dec("1234.5"));
            doc.setAmount(dec("1234.5"));
            // The sum of both tax lines, 0.135 + 0.125 = 0.26. Rounding each line half up first
            // would give 0.14 + 0.13 = 0.27.
            doc.setTax(dec("0.26"));
            doc.setTaxDetailsJson(QStringLiteral(R"({"7":0.135,"0":0.125})"));
        }));
        documents.append(lib.document(QStringLiteral("docC"), [](DocumentSchema &doc) {
            doc.setTitle(QStringLiteral("Hotel"));
            doc.setDate(20240615);
            doc.setCurrencyCode(QStringLiteral("USD"));
            doc.setGross(dec("100"));
            // The gross converted to the default currency: 100 USD × 0.9 = 90 EUR.
            doc.setAmount(dec("90"));
            doc.setTax(dec("1.005"));
            doc.setExchangeRate(dec("0.9"));
            doc.setExchangeRateDate(20240614);
            doc.setTaxDetailsJson(QStringLiteral(R"({"19":1.005})"));
        }));
        documents.append(lib.document(QStringLiteral("docD"), [](DocumentSchema &doc) {
            doc.setTitle(QStringLiteral("Contract"));
            doc.setDoctype(QStringLiteral("typeContract"));
            doc.setDate(20240101);
        }));
        lib.save();
    }

    // Gives the document `bytes` as its current PDF (or, with `original`,
    // as its original file) under the stored name `name`, stored in a
    // package that is attached to the library on first use.
    void attachFile(DocumentSchema &document, const QByteArray &bytes, const QString &name = QStringLiteral("scan.pdf"),
                    bool original = false)
    {
        // Later calls reuse the storage, so the package is attached once.
        if (!m_storage) {
            m_storage = std::make_shared<MxStorageSystem>(m_package.url());
            lib.library->attachPackage(m_package.url(), m_storage, nullptr);
        }
        const QString client = QStringLiteral("0device00000000000000000x1");
        // Counts from 1 over current and original files alike, so no two files of a fixture share
        // a path.
        const qint64 index = ++m_files;
        const Result<QStringList> path = numberedFilePath(MxStorageType::asset, client, index, m_storage->fileExtension());
        // A failed ASSERT only leaves this function: the document keeps its old asset and the
        // calling test goes on.
        ASSERT_TRUE(path.ok());
        ASSERT_TRUE(m_storage->write(path.value(), bytes).ok());
        // Client and index are the ones the path was made from, and size and checksum come from
        // the written bytes, so the URL describes exactly that file.
        const QString url = AssetInfo{client, index, bytes.size(), QStringLiteral("application/pdf"),
                                      assetContentChecksum(bytes), name}
                                .assetUrl();
        // Nothing is saved here; a test that needs the change stored calls lib.save() itself.
        if (original)
            document.setAssetOriginal(url);
        else
            document.setAsset(url);
    }

private:
    PackageFolder m_package;
    std::shared_ptr<MxStorageSystem> m_storage;
    qint64 m_files = 0;
};

} // namespace kelvara::test

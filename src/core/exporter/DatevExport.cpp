/*
 * Packs documents into a ZIP for DATEV: a copy of each document's PDF, a ledger XML with its
 * amounts split by tax rate, and an index, document.xml, that ties the two together. exportDATEV
 * reads the XML root elements from templates, fills a temporary folder document by document while
 * the index grows in memory, then writes the index, zips the folder and removes it. The PDF and
 * the ledger of one document share a generated base name, which the index refers to. The clock and
 * the id source can be replaced through now and makeId.
 */
#include "core/exporter/DatevExport.h"

#include "core/foundation/files/AtomicFile.h"
#include "core/exporter/ZipFolder.h"
#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/environment/BundleInfo.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/text/StringHelpers.h"
#include "core/foundation/time/DateFormatting.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/ErrorPresentation.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/TaxDetails.h"
#include "core/storage/DocumentAssetFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace kelvara {
namespace {

// The root element of a template: its name and its namespace declarations
// and attributes, in the order written.
struct TemplateRoot
{
    QString name;
    QList<std::pair<QString, QString>> attributes;
};

// Reads only as far as the first start element. Gives nothing when the resource cannot be opened
// or the XML ends or breaks before any element, as atEnd() is also true after a parse error.
std::optional<TemplateRoot> readTemplate(const QString &resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        TemplateRoot root;
        root.name = reader.qualifiedName().toString();
        // The reader reports namespace declarations apart from the attributes, so both are
        // collected. A declaration with an empty prefix is the default namespace and becomes plain
        // "xmlns".
        for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations()) {
            const QString prefix = declaration.prefix().toString();
            root.attributes.append({prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix,
                                    declaration.namespaceUri().toString()});
        }
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            root.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
        return root;
    }
    return std::nullopt;
}

// Writes the declarations as ordinary attributes under their full names, so the template's
// prefixes are kept. The start tag stays open: callers add further attributes before they start a
// child element.
void startRoot(QXmlStreamWriter &writer, const TemplateRoot &root)
{
    writer.writeStartElement(root.name);
    for (const auto &[name, value] : root.attributes)
        writer.writeAttribute(name, value);
}

bool isCredit(const DocumentSchema &document) { return document.credit(); }

// Names both the line element in the ledger and the xsi:type in the index, so the two agree for a
// document.
QString ledgerKind(const DocumentSchema &document)
{
    return isCredit(document) ? QStringLiteral("accountsReceivableLedger") : QStringLiteral("accountsPayableLedger");
}

// Empty without a day; exportDATEV skips such documents before it asks for the text.
QString dayText(const DocumentSchema &document, const QString &pattern)
{
    const std::optional<QDateTime> day = dayDate(document);
    return day ? formatDate(*day, pattern) : QString();
}

// The document's own code comes first, then the default for it, then EUR, so the result is never
// empty.
QString currencyOf(const DocumentSchema &document)
{
    if (const std::optional<QString> code = document.currencyCode(); code && !code->isEmpty())
        return *code;
    const QString fallback = defaultCurrencyCode(document);
    return fallback.isEmpty() ? QStringLiteral("EUR") : fallback;
}

// Besides zero itself, only values too small for a float count as zero, such as 1e-50. An amount
// of 0.001 does not, although twoDecimals prints it as 0.00.
bool isZeroAsFloat(const Decimal &value) { return float(value.toDouble()) == 0.0f; }

// Writes one entry of ledgerLines. The element name and the choice between customer and supplier
// both follow the document's credit flag.
void writeLedgerLine(QXmlStreamWriter &writer, const DocumentSchema &document, const Decimal &amount,
                     const std::optional<Decimal> &rate, const QString &invoiceId)
{
    writer.writeStartElement(ledgerKind(document));
    writer.writeTextElement(QStringLiteral("date"), dayText(document, QStringLiteral("yyyy-MM-dd")));
    writer.writeTextElement(QStringLiteral("amount"), DatevExport::twoDecimals(amount));
    // The remainder line of ledgerLines has no rate and so gets no tax element.
    if (rate)
        writer.writeTextElement(QStringLiteral("tax"), DatevExport::twoDecimals(*rate));
    writer.writeTextElement(QStringLiteral("currencyCode"), currencyOf(document));
    writer.writeTextElement(QStringLiteral("invoiceId"), sliceFrom(invoiceId, 0, 12));
    if (const std::optional<QString> iban = document.iban(); iban && !iban->isEmpty())
        writer.writeTextElement(QStringLiteral("iban"), *iban);
    const QString contact = mxContactTitle(document).value_or(QString());
    if (!contact.isEmpty())
        writer.writeTextElement(isCredit(document) ? QStringLiteral("customerName") : QStringLiteral("supplierName"),
                                sliceFrom(contact, 0, 50));
    writer.writeEndElement();
}

} // namespace

// Written into the root of the index and of each ledger.
const QString DatevExport::kGeneratingSystem = QStringLiteral("Kelvara");

// Uses a point whatever the user's locale, and pads to two digits: 7 gives 7.00, and 12.5 has one
// digit after the point, so one zero is added for 12.50.
QString DatevExport::twoDecimals(const Decimal &value)
{
    const Decimal rounded = value.rounded(2, Decimal::RoundingMode::Plain);
    QString text = rounded.toString();
    // Not a number is written as a zero amount, so the XML keeps a numeric text.
    if (text == QStringLiteral("NaN"))
        return QStringLiteral("0.00");
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return text + QStringLiteral(".00");
    // Rounding has left at most two digits after the point, so the number of zeros is not
    // negative.
    return text + QString(2 - (text.size() - dot - 1), u'0');
}

// Takes the first non-empty text of name, title and uid, then its first run of allowed characters,
// cut at 12. "Invoice 2024-17" gives "Invoice", and "2024-000123456789" gives "2024-0001234". The
// later texts are not tried when the chosen one has no match.
std::optional<QString> DatevExport::invoiceId(const DocumentSchema &document)
{
    QString source = document.name().value_or(QString());
    if (source.isEmpty())
        source = document.title().value_or(QString());
    if (source.isEmpty())
        source = document.uid().value_or(QString());
    static const QRegularExpression pattern(QStringLiteral("[a-zA-Z0-9$&%*+\\-/]{1,12}"));
    const QRegularExpressionMatch match = pattern.match(source);
    if (!match.hasMatch() || match.captured().isEmpty())
        return std::nullopt;
    return match.captured();
}

// Works back from each tax amount to the gross amount it belongs to and takes that off the
// document's gross. A gross of 236 with 19 tax at 19 % and 7 tax at 7 % gives lines of 119 and
// 107, then 10 without a rate.
QList<std::pair<Decimal, std::optional<Decimal>>> DatevExport::ledgerLines(const DocumentSchema &document)
{
    QList<std::pair<Decimal, std::optional<Decimal>>> lines;
    Decimal remaining = document.gross().value_or(Decimal());
    for (const TaxDetail &detail : mxTaxDetailsList(document)) {
        // A rate of zero must be left out because the rate is the divisor below; its share ends up
        // in the remainder.
        if (isZeroAsFloat(detail.amount()) || float(detail.percent()) == 0.0f)
            continue;
        // Going through 15 significant digits turns a double such as 7.7 into exactly 7.7 instead
        // of its long binary value. The direct conversion is used only when that text cannot be
        // read.
        const Decimal rate =
            Decimal::fromString(QString::number(detail.percent(), 'g', 15)).value_or(Decimal::fromDouble(detail.percent()));
        Decimal lineGross =
            twoDigits(detail.amount() * (Decimal(100) + rate) / rate).value_or(Decimal());
        const float line = float(lineGross.toDouble());
        const float left = float(remaining.toDouble());
        // Tax amounts are rounded, so the computed gross can miss the real one by cents. A line
        // that exceeds the rest, or comes within 0.05 of it, takes the whole rest: with a gross of
        // 119.03 and 19 tax at 19 %, the computed 119.00 becomes 119.03 and no stray 0.03 line
        // follows.
        if (line > left || double(line) + 0.05 > double(left))
            lineGross = remaining;
        remaining = remaining - lineGross;
        lines.append({lineGross, rate});
    }
    // What no tax amount accounts for goes on a line of its own, so the lines add up to the gross.
    if (!isZeroAsFloat(remaining))
        lines.append({remaining, std::nullopt});
    return lines;
}

Result<void> DatevExport::exportDATEV(const QList<DocumentSchema *> &documents, const QString &path) const
{
    const auto freshId = [this] { return makeId ? makeId() : mxUUID(); };
    const QDateTime current = now ? now() : QDateTime::currentDateTime();

    // Both templates are checked before a folder is made, so this early return has nothing to
    // clean up.
    const std::optional<TemplateRoot> docsTemplate = readTemplate(QStringLiteral(":/datev/DATEV-Docs-Template.xml"));
    const std::optional<TemplateRoot> ledgerTemplate = readTemplate(QStringLiteral(":/datev/DATEV-Ledger-Template.xml"));
    if (!docsTemplate || !ledgerTemplate) {
        log.warning(QStringLiteral("An important assertion did fail. Please send this error. (DATEV templates)"));
        const Error error{QStringLiteral("DATEV"), 1, lc(QStringLiteral("Sorry, something went wrong creating the ZIP file"))};
        mxPresentError(error);
        return error;
    }
    const std::optional<QUrl> temporary = mxNewEmptyTempFolder();
    // The files go into a folder with a fresh name inside the temporary one; this inner folder is
    // what gets zipped and removed.
    const std::optional<QUrl> madeFolder =
        temporary ? mxMakeDirectory(QUrl::fromLocalFile(temporary->toLocalFile() + u'/' + freshId())) : std::nullopt;
    if (!madeFolder) {
        const Error error{QStringLiteral("DATEV"), 1, QStringLiteral("Could not create temp folder")};
        log.warning(QStringLiteral("DATEV: ") + error.message);
        mxPresentError(error);
        return error;
    }
    const QString folder = madeFolder->toLocalFile();
    const QString generatorInfo =
        QStringLiteral("%1 %2 (%3)").arg(mxBundleName(), mxBundleShortVersion(), mxBundleVersion());

    // The index stays in memory until the loop is done, so it is written once, after the documents
    // to name are known.
    QByteArray index;
    QXmlStreamWriter docs(&index);
    docs.setAutoFormatting(true);
    docs.writeStartDocument();
    startRoot(docs, *docsTemplate);
    // Has to come before the header element starts, while the root's start tag is still open.
    docs.writeAttribute(QStringLiteral("generatingSystem"), kGeneratingSystem);
    docs.writeStartElement(QStringLiteral("header"));
    // The quoted parts are literal text, giving for example 2024-03-15T09:30:00.
    docs.writeTextElement(QStringLiteral("date"), formatDate(current, QStringLiteral("yyyy'-'MM'-'dd'T'HH':'mm':'ss")));
    docs.writeEndElement();
    docs.writeStartElement(QStringLiteral("content"));

    for (DocumentSchema *document : documents) {
        const QString label = document->uid().value_or(QStringLiteral("?"));
        const std::optional<Decimal> gross = document->gross();
        // A document needs a gross amount other than zero, a day and an asset. One without them is
        // logged and passed over, and the export goes on; if all are passed over, the index has an
        // empty content element.
        if (!gross || isZeroAsFloat(*gross) || !dayDate(*document) || document->asset().value_or(QString()).isEmpty()) {
            log.info(QStringLiteral("Skip export of ") + label);
            continue;
        }
        // One base name serves the PDF, the ledger and the index entry. An id source set through
        // makeId must differ within its first 14 characters, or documents would share file names.
        const QString base = freshId().left(14);
        // The copy is made before the document element is started, because the stream writer
        // cannot take back an entry once it has begun.
        if (!mxAssetCopyTo(*document, QUrl::fromLocalFile(folder + u'/' + base + QStringLiteral(".pdf")))) {
            // The index would name a missing PDF.
            log.warning(QStringLiteral("DATEV: Skip export of ") + label + QStringLiteral(", its file could not be copied"));
            continue;
        }
        const QString kind = ledgerKind(*document);
        docs.writeStartElement(QStringLiteral("document"));
        docs.writeStartElement(QStringLiteral("extension"));
        // The writer does not declare the xsi prefix itself; the declaration has to come with the
        // template's root attributes.
        docs.writeAttribute(QStringLiteral("xsi:type"), kind);
        docs.writeAttribute(QStringLiteral("datafile"), base + QStringLiteral(".xml"));
        docs.writeStartElement(QStringLiteral("property"));
        // Key 1 carries the month, such as 2024-03 for a day in March 2024; key 3 below carries
        // the German word for outgoing or incoming invoices.
        docs.writeAttribute(QStringLiteral("value"), dayText(*document, QStringLiteral("yyyy-MM")));
        docs.writeAttribute(QStringLiteral("key"), QStringLiteral("1"));
        docs.writeEndElement();
        docs.writeStartElement(QStringLiteral("property"));
        docs.writeAttribute(QStringLiteral("value"), isCredit(*document) ? QStringLiteral("Ausgangsrechnungen")
                                                                         : QStringLiteral("Eingangsrechnungen"));
        docs.writeAttribute(QStringLiteral("key"), QStringLiteral("3"));
        docs.writeEndElement();
        docs.writeEndElement();
        docs.writeStartElement(QStringLiteral("extension"));
        docs.writeAttribute(QStringLiteral("xsi:type"), QStringLiteral("File"));
        docs.writeAttribute(QStringLiteral("name"), base + QStringLiteral(".pdf"));
        docs.writeEndElement();
        docs.writeEndElement();

        // The found id is kept apart from its substitute: the consolidated attribute is left out
        // when there is none, while each ledger line gets "Unbekannt" (unknown) instead.
        const std::optional<QString> found = invoiceId(*document);
        const QString id = found.value_or(QStringLiteral("Unbekannt"));
        QByteArray ledgerData;
        QXmlStreamWriter ledger(&ledgerData);
        ledger.setAutoFormatting(true);
        ledger.writeStartDocument();
        startRoot(ledger, *ledgerTemplate);
        ledger.writeAttribute(QStringLiteral("generator_info"), generatorInfo);
        ledger.writeAttribute(QStringLiteral("generating_system"), kGeneratingSystem);
        ledger.writeStartElement(QStringLiteral("consolidate"));
        // The document's whole gross, which ledgerLines splits up again in the elements that
        // follow.
        ledger.writeAttribute(QStringLiteral("consolidatedAmount"), twoDecimals(*gross));
        ledger.writeAttribute(QStringLiteral("consolidatedDate"), dayText(*document, QStringLiteral("yyyy-MM-dd")));
        ledger.writeAttribute(QStringLiteral("consolidatedCurrencyCode"), currencyOf(*document));
        if (found)
            ledger.writeAttribute(QStringLiteral("consolidatedInvoiceId"), *found);
        for (const auto &[amount, rate] : ledgerLines(*document))
            writeLedgerLine(ledger, *document, amount, rate, id);
        ledger.writeEndElement();
        ledger.writeEndElement();
        ledger.writeEndDocument();
        if (const Result<void> written = writeFileAtomically(folder + u'/' + base + QStringLiteral(".xml"), ledgerData); !written)
            log.warning(QStringLiteral("DATEV: ledger of ") + label + QStringLiteral(" not written: ") + written.error().message);
    }
    docs.writeEndElement();
    docs.writeEndElement();
    docs.writeEndDocument();
    // The index has to be in the folder before it is zipped.
    Result<void> result = writeFileAtomically(folder + QStringLiteral("/document.xml"), index);
    if (result) {
        // An earlier file at the path is removed only once the index is written, so a failure up
        // to that point leaves it in place.
        if (QFileInfo::exists(path))
            QFile::remove(path);
        result = zipFolderContents(folder, path);
    }
    // Runs before the result is looked at, so the folder is removed after a failure too.
    mxRemoveFolder(QUrl::fromLocalFile(folder));
    if (!result) {
        log.warning(QStringLiteral("DATEV: ") + result.error().message);
        // The log gets the detailed cause; the user and the caller get one general, localised
        // message.
        const Error error{QStringLiteral("com.tessory.error"), 0, lc(QStringLiteral("Sorry, something went wrong creating the ZIP file"))};
        mxPresentError(error);
        return error;
    }
    return {};
}

} // namespace kelvara

/*
 * Turns the invoice entries of a GrandTotal property list into document JSON records and hands
 * them to the library's import module. The whole list is checked first, then each entry is mapped
 * to a record and passed on under one shared session. The mapping is strict about types: values
 * that should be text or a date become null when they are something else, while an entry without a
 * text uid gives no record. Apart from the look-up of the tag titles, the mapping needs no
 * library, so it depends only on its arguments.
 */
#include "core/importer/GrandTotalImport.h"

#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/library/MVImportSession.h"
#include "core/model/SmartTags.h"
#include "core/model/TagSchema.h"

#include <QRegularExpression>

namespace kelvara {

namespace {

// Compares the stored type instead of asking whether a conversion is possible: a number could be
// turned into a string, but it does not count as text here.
bool gtIsText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

bool gtIsMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// The null is an explicit value, so the key stays in the record instead of being left out.
QVariant gtTextOrNull(const QVariant &value)
{
    return gtIsText(value) ? value : QVariant::fromValue(nullptr);
}

QVariant gtDateOrNull(const QVariant &value)
{
    const std::optional<QDateTime> date = parseGrandTotalDate(value);
    return date ? QVariant(*date) : QVariant::fromValue(nullptr);
}

QString gtTrimmed(const QString &text)
{
    return text.trimmed();
}

// Nothing comes back without a context, a tag or a title; the record then simply goes without that
// tag.
std::optional<QString> gtSmartTagTitleIn(Context *moc, ProjectionSmartTag kind)
{
    if (!moc)
        return std::nullopt;
    TagSchema *tag = mxSmartTag(moc, kind);
    return tag ? tag->title() : std::nullopt;
}

QString gtRecordText(const QVariantMap &record)
{
    return MxJSONEncoder().encodeToString(record);
}

} // namespace

std::optional<QDateTime> parseGrandTotalDate(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime) {
        // A value that is already a date is passed on in its own time zone, whereas a text is
        // converted to UTC at the end.
        const QDateTime date = value.toDateTime();
        return date.isValid() ? std::optional(date) : std::nullopt;
    }
    if (!gtIsText(value))
        return std::nullopt;
    // The internet date-time form: date, time to the second, and a zone
    // ("Z" or an offset), nothing else.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):?(\\d{2}))$"));
    const QRegularExpressionMatch match = form.match(value.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate day(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern checks only the number of digits, so month 13 or hour 25 get through it and are
    // refused here.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    // An empty group 7 means that no "Z" was matched, so the sign and the offset groups are
    // filled. "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds and "-05:30" gives -19800. With
    // "Z" the offset stays 0.
    if (match.captured(7).isEmpty()) {
        offset = (number(9) * 60 + number(10)) * 60;
        if (match.captured(8) == QLatin1String("-"))
            offset = -offset;
    }
    const QDateTime date(day, time, Qt::OffsetFromUTC, offset);
    if (!date.isValid())
        return std::nullopt;
    // For example "2024-03-05T10:00:00+02:00" becomes 08:00:00 UTC on the same day.
    return date.toUTC();
}

std::optional<QVariantMap> grandTotalRecord(const QVariantMap &entry, bool showAllDuplicates,
                                            const std::optional<QString> &grandTotalTag,
                                            const std::optional<QString> &eInvoiceTag)
{
    const QVariant uid = entry.value(QStringLiteral("uid"));
    if (!gtIsText(uid))
        return std::nullopt;

    // The tags are collected in a fixed order: the GrandTotal tag, the names from the custom
    // field, then the e-invoice tag.
    QVariantList tags;
    if (grandTotalTag)
        tags.append(*grandTotalTag);
    const QVariant customFields = entry.value(QStringLiteral("customFields"));
    if (gtIsMap(customFields)) {
        const QVariant tagText = customFields.toMap().value(QStringLiteral("tags"));
        if (gtIsText(tagText)) {
            const QString names = gtTrimmed(tagText.toString());
            if (!names.isEmpty()) {
                // Empty parts are dropped after trimming, so "a, ,b" adds just a and b.
                for (const QString &part : names.split(QLatin1Char(','))) {
                    const QString name = gtTrimmed(part);
                    if (!name.isEmpty())
                        tags.append(name);
                }
            }
        }
    }

    QVariantList taxDetails;
    // A missing list counts as an empty one, so "taxDetails" is present in the record even when
    // the entry has no taxes.
    for (const QVariant &tax : entry.value(QStringLiteral("taxes")).toList()) {
        if (!gtIsMap(tax))
            continue;
        const QVariantMap fields = tax.toMap();
        const QVariant rate = fields.value(QStringLiteral("rateAsString"));
        const QVariant amount = fields.value(QStringLiteral("taxAsString"));
        // Both texts are needed, otherwise the tax is left out. The pair is wrapped in a QVariant
        // because appending a bare list would add its two elements one by one instead of one
        // nested pair.
        if (gtIsText(rate) && gtIsText(amount))
            taxDetails.append(QVariant(QVariantList{rate, amount}));
    }

    QVariantMap record;
    record.insert(QStringLiteral("onDuplicateFlag"), showAllDuplicates);
    record.insert(QStringLiteral("onDuplicateUnarchive"), true);
    // These names refer to keys of this same record that are inserted below, so renaming one there
    // needs the same change here.
    record.insert(QStringLiteral("onDuplicateIncludeKeys"),
                  QVariantList{QStringLiteral("date"), QStringLiteral("datePayment"), QStringLiteral("amountsOriginal")});
    record.insert(QStringLiteral("id"), uid);
    record.insert(QStringLiteral("date"), gtDateOrNull(entry.value(QStringLiteral("dateSent"))));
    record.insert(QStringLiteral("datePayment"), gtDateOrNull(entry.value(QStringLiteral("datePaid"))));
    record.insert(QStringLiteral("title"), gtTextOrNull(entry.value(QStringLiteral("name"))));
    // The presence of "notes" decides, not its type: if it is there but is not text, the result is
    // null and "description" is not consulted.
    record.insert(QStringLiteral("notes"), gtTextOrNull(entry.contains(QStringLiteral("notes"))
                                                          ? entry.value(QStringLiteral("notes"))
                                                          : entry.value(QStringLiteral("description"))));
    record.insert(QStringLiteral("amountsOriginal"),
                  QVariantMap{{QStringLiteral("gross"), gtTextOrNull(entry.value(QStringLiteral("grossAsString")))},
                              {QStringLiteral("currency"), gtTextOrNull(entry.value(QStringLiteral("currency")))},
                              {QStringLiteral("taxDetails"), taxDetails}});
    record.insert(QStringLiteral("isConfirmed"), true);
    record.insert(QStringLiteral("isCredit"), true);
    // Unlike the title, the client name is passed on with whatever type it has; only a missing key
    // becomes null.
    record.insert(QStringLiteral("contact"), entry.contains(QStringLiteral("clientName"))
                                                 ? entry.value(QStringLiteral("clientName"))
                                                 : QVariant::fromValue(nullptr));

    const QVariant einvoices = entry.value(QStringLiteral("einvoices"));
    if (gtIsMap(einvoices)) {
        const QVariantList files = einvoices.toMap().value(QStringLiteral("files")).toList();
        // Only the first file is looked at. If the list is empty or the first element is not a
        // dictionary, the content is no text, and neither the XML nor the e-invoice tag is added.
        const QVariant content = files.isEmpty() ? QVariant() : files.first().toMap().value(QStringLiteral("content"));
        if (gtIsText(content)) {
            record.insert(QStringLiteral("assetOriginal"),
                          QVariantMap{{QStringLiteral("data"), content.toString().toUtf8()},
                                      {QStringLiteral("name"), QStringLiteral("grandtotal.xml")},
                                      {QStringLiteral("mime"), QStringLiteral("application/xml")}});
            if (eInvoiceTag)
                tags.append(*eInvoiceTag);
        }
    }
    // Has to come after the e-invoice step, since the record takes a copy of the list and would
    // miss a tag appended later.
    record.insert(QStringLiteral("tags"), tags);
    const QVariant url = entry.value(QStringLiteral("url"));
    // Without a text url the key "asset" is absent, not null.
    if (gtIsText(url))
        record.insert(QStringLiteral("asset"), QVariantMap{{QStringLiteral("url"), url},
                                                           {QStringLiteral("name"), QStringLiteral("grandtotal.pdf")},
                                                           {QStringLiteral("mime"), QStringLiteral("application/pdf")}});
    return record;
}

void importFromGrandTotal(LibraryImportModule &module, Context *moc, const QVariant &entries, bool showAllDuplicates)
{
    log.info(QStringLiteral("Start importing entries from GT"));
    const auto session = std::make_shared<MVImportSession>();
    module.selectRecentImports();
    if (entries.typeId() != QMetaType::QVariantList) {
        log.warning(QStringLiteral("Invalid plist format for GrandTotal import"));
        return;
    }
    const QVariantList list = entries.toList();
    // All entries are checked before the first one is imported, so a single element that is not a
    // dictionary stops the import with nothing handed over. A missing uid, in contrast, skips only
    // its own entry further down.
    for (const QVariant &entry : list) {
        if (!gtIsMap(entry)) {
            log.warning(QStringLiteral("Invalid plist format for GrandTotal import"));
            return;
        }
    }
    // Looked up once, so all records of this run carry the same titles.
    const std::optional<QString> grandTotalTag = gtSmartTagTitleIn(moc, ProjectionSmartTag::grandTotal);
    const std::optional<QString> eInvoiceTag = gtSmartTagTitleIn(moc, ProjectionSmartTag::eInvoice);
    for (const QVariant &value : list) {
        const QVariantMap entry = value.toMap();
        const std::optional<QVariantMap> record = grandTotalRecord(entry, showAllDuplicates, grandTotalTag, eInvoiceTag);
        if (!record) {
            log.warning(QStringLiteral("Item without UID found in GrandTotal import"));
            continue;
        }
        log.info(QStringLiteral("Importing GrandTotal entry with UID: ") + entry.value(QStringLiteral("uid")).toString());
        log.info(QStringLiteral("Importing GrandTotal entry: ") + gtRecordText(*record));
        // Every entry gets the same session object, which ties them together as one import.
        module.addImportWithJson(*record, session, QStringLiteral("grandtotal"), std::nullopt);
    }
}

} // namespace kelvara

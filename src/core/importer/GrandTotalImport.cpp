#include "core/importer/GrandTotalImport.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/time/DateFormatting.h"
#include "core/library/MVImportSession.h"
#include "core/model/SmartTags.h"
#include "core/model/TagSchema.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kelvara {

namespace {

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

QVariant textOrNull(const QVariant &value)
{
    return isText(value) ? value : QVariant::fromValue(nullptr);
}

QVariant dateOrNull(const QVariant &value)
{
    const std::optional<QDateTime> date = parseGrandTotalDate(value);
    return date ? QVariant(*date) : QVariant::fromValue(nullptr);
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

std::optional<QString> smartTagTitleIn(Context *moc, ProjectionSmartTag kind)
{
    if (!moc)
        return std::nullopt;
    TagSchema *tag = mxSmartTag(moc, kind);
    return tag ? tag->title() : std::nullopt;
}

QString recordText(const QVariantMap &record)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(record)).toJson(QJsonDocument::Compact));
}

} // namespace

std::optional<QDateTime> parseGrandTotalDate(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? std::optional(date) : std::nullopt;
    }
    if (!isText(value))
        return std::nullopt;
    return mxISODateFormatter().date(value.toString());
}

std::optional<QVariantMap> grandTotalRecord(const QVariantMap &entry, bool showAllDuplicates,
                                            const std::optional<QString> &grandTotalTag,
                                            const std::optional<QString> &eInvoiceTag)
{
    const QVariant uid = entry.value(QStringLiteral("uid"));
    if (!isText(uid))
        return std::nullopt;

    QVariantList tags;
    if (grandTotalTag)
        tags.append(*grandTotalTag);
    const QVariant customFields = entry.value(QStringLiteral("customFields"));
    if (isMap(customFields)) {
        const QVariant tagText = customFields.toMap().value(QStringLiteral("tags"));
        if (isText(tagText)) {
            const QString names = trimmed(tagText.toString());
            if (!names.isEmpty()) {
                for (const QString &part : names.split(QLatin1Char(','))) {
                    const QString name = trimmed(part);
                    if (!name.isEmpty())
                        tags.append(name);
                }
            }
        }
    }

    QVariantList taxDetails;
    for (const QVariant &tax : entry.value(QStringLiteral("taxes")).toList()) {
        if (!isMap(tax))
            continue;
        const QVariantMap fields = tax.toMap();
        const QVariant rate = fields.value(QStringLiteral("rateAsString"));
        const QVariant amount = fields.value(QStringLiteral("taxAsString"));
        if (isText(rate) && isText(amount))
            taxDetails.append(QVariant(QVariantList{rate, amount}));
    }

    QVariantMap record;
    record.insert(QStringLiteral("onDuplicateFlag"), showAllDuplicates);
    record.insert(QStringLiteral("onDuplicateUnarchive"), true);
    record.insert(QStringLiteral("onDuplicateIncludeKeys"),
                  QVariantList{QStringLiteral("date"), QStringLiteral("datePayment"), QStringLiteral("amountsOriginal")});
    record.insert(QStringLiteral("id"), uid);
    record.insert(QStringLiteral("date"), dateOrNull(entry.value(QStringLiteral("dateSent"))));
    record.insert(QStringLiteral("datePayment"), dateOrNull(entry.value(QStringLiteral("datePaid"))));
    record.insert(QStringLiteral("title"), textOrNull(entry.value(QStringLiteral("name"))));
    record.insert(QStringLiteral("notes"), textOrNull(entry.contains(QStringLiteral("notes"))
                                                          ? entry.value(QStringLiteral("notes"))
                                                          : entry.value(QStringLiteral("description"))));
    record.insert(QStringLiteral("amountsOriginal"),
                  QVariantMap{{QStringLiteral("gross"), textOrNull(entry.value(QStringLiteral("grossAsString")))},
                              {QStringLiteral("currency"), textOrNull(entry.value(QStringLiteral("currency")))},
                              {QStringLiteral("taxDetails"), taxDetails}});
    record.insert(QStringLiteral("isConfirmed"), true);
    record.insert(QStringLiteral("isCredit"), true);
    record.insert(QStringLiteral("contact"), entry.contains(QStringLiteral("clientName"))
                                                 ? entry.value(QStringLiteral("clientName"))
                                                 : QVariant::fromValue(nullptr));

    const QVariant einvoices = entry.value(QStringLiteral("einvoices"));
    if (isMap(einvoices)) {
        const QVariantList files = einvoices.toMap().value(QStringLiteral("files")).toList();
        const QVariant content = files.isEmpty() ? QVariant() : files.first().toMap().value(QStringLiteral("content"));
        if (isText(content)) {
            record.insert(QStringLiteral("assetOriginal"),
                          QVariantMap{{QStringLiteral("data"), content.toString().toUtf8()},
                                      {QStringLiteral("name"), QStringLiteral("grandtotal.xml")},
                                      {QStringLiteral("mime"), QStringLiteral("application/xml")}});
            if (eInvoiceTag)
                tags.append(*eInvoiceTag);
        }
    }
    record.insert(QStringLiteral("tags"), tags);
    const QVariant url = entry.value(QStringLiteral("url"));
    if (isText(url))
        record.insert(QStringLiteral("asset"), QVariantMap{{QStringLiteral("url"), url},
                                                           {QStringLiteral("name"), QStringLiteral("grandtotal.pdf")},
                                                           {QStringLiteral("mime"), QStringLiteral("application/pdf")}});
    return record;
}

void importFromGrandTotal(LibraryImportModule &module, Context *moc, const QVariant &entries, bool showAllDuplicates)
{
    log.info(QStringLiteral("Start importing entries from GT"));
    const auto session = std::make_shared<MVImportSession>();
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr,
                                             {{QStringLiteral("node"), QStringLiteral("filter/recent")}});
    if (entries.typeId() != QMetaType::QVariantList) {
        log.warning(QStringLiteral("Invalid plist format for GrandTotal import"));
        return;
    }
    const QVariantList list = entries.toList();
    for (const QVariant &entry : list) {
        if (!isMap(entry)) {
            log.warning(QStringLiteral("Invalid plist format for GrandTotal import"));
            return;
        }
    }
    const std::optional<QString> grandTotalTag = smartTagTitleIn(moc, ProjectionSmartTag::grandTotal);
    const std::optional<QString> eInvoiceTag = smartTagTitleIn(moc, ProjectionSmartTag::eInvoice);
    for (const QVariant &value : list) {
        const QVariantMap entry = value.toMap();
        const std::optional<QVariantMap> record = grandTotalRecord(entry, showAllDuplicates, grandTotalTag, eInvoiceTag);
        if (!record) {
            log.warning(QStringLiteral("Item without UID found in GrandTotal import"));
            continue;
        }
        log.info(QStringLiteral("Importing GrandTotal entry with UID: ") + entry.value(QStringLiteral("uid")).toString());
        log.info(QStringLiteral("Importing GrandTotal entry: ") + recordText(*record));
        module.addImportWithJson(*record, session, QStringLiteral("grandtotal"), std::nullopt);
    }
}

} // namespace kelvara

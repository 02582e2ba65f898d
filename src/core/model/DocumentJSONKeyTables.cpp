/*
 * Holds the attribute names that belong to each entity class and checks single keys against them.
 * The names helper puts the shared names in front of a class's own, documentJSONKeyTables collects
 * the lists in one hash by class name, and checkedAttributeKey looks a key up there. A failed
 * check is only logged, so callers carry on with the key they passed.
 */
#include "core/model/DocumentJSONKeyTables.h"

#include "core/foundation/logging/MxLogger.h"

namespace kelvara {

namespace {

// Builds the complete list for one class from the names that it alone has. An empty argument is
// valid and leaves just the shared names, as for "TagSchema"; "DocumentTypeSchema" passes one name
// and gets 14.
QStringList names(std::initializer_list<const char *> own)
{
    // A name added here becomes valid for every class in the table at once, so one that only some
    // classes have belongs in their own lists.
    QStringList list{QStringLiteral("archived"),  QStringLiteral("dateCreated"),  QStringLiteral("dateUpdated"),
                     QStringLiteral("deleted_"),  QStringLiteral("linksJson"),    QStringLiteral("name"),
                     QStringLiteral("notes"),     QStringLiteral("syncHistory_"), QStringLiteral("syncTime_"),
                     QStringLiteral("title"),     QStringLiteral("type"),         QStringLiteral("uid"),
                     QStringLiteral("via")};
    // The names are read as Latin-1, which is enough while they are plain ASCII. Nothing removes
    // duplicates: a shared name repeated in `own` would stand in the list twice.
    for (const char *name : own)
        list.append(QLatin1String(name));
    return list;
}

} // namespace

// The lists are written by hand and not derived from the schema classes, so an attribute added to
// a class needs its name here as well, or checkedAttributeKey reports it as invalid.
const QHash<QString, QStringList> &documentJSONKeyTables()
{
    // A function-local static is built once, the other threads waiting.
    static const QHash<QString, QStringList> tables{
        {QStringLiteral("CategorySchema"), names({})},
        {QStringLiteral("ContactSchema"),
         names({"accountHolder", "address", "category", "country", "doctype", "dueDays", "email", "iban", "phone",
                "tagsJson", "vatId", "website"})},
        {QStringLiteral("DocumentSchema"),
         names({"amount", "asset", "assetOriginal", "busy", "category", "confirmed", "contact", "content", "credit",
                "currencyCode", "date", "doctype", "dueDate", "errorMessage", "exchangeRate", "exchangeRateDate",
                "gross", "iban", "importGroupDate", "metaData", "ocr", "paymentDate", "reference", "star",
                "statusCode", "statusMessage", "tagsJson", "tax", "taxDetailsJson", "urlString"})},
        {QStringLiteral("DocumentTypeSchema"), names({"mode"})},
        {QStringLiteral("LocalSchema"),
         names({"lDashboardAmountsNet", "lExportCSV", "lExportColumns", "lExportCreateFolder",
                "lExportCreatePlaceholderPDF", "lExportDATEV", "lExportFileName", "lExportJSON", "lExportOriginal",
                "lExportPDF", "lExportPDFDuplex", "lExportPDFFormatted", "lExportPDFMode", "lExportShowDestination",
                "lExportSign", "lExportXLS", "lExportXLSGrouped", "lExportZIP", "lReportAttach",
                "lReportAttachFormatted", "lReportColumns", "lReportLandscape", "lReportSign", "lReportSum",
                "lReportTitle", "lShowArchived", "lTemplate"})},
        {QStringLiteral("SettingsSchema"),
         names({"sCategoryAssignment",     "sContactAssignment",     "sCountry",
                "sCurrency",               "sDefaultDoctype",        "sDidMigrateFromPlist",
                "sDuplicateDetection",     "sExchangeRate",          "sFeatureClassification",
                "sFeatureCurrency",        "sFeatureDateFormatMDY",  "sFeatureIdentifier",
                "sFeaturePages",           "sFeaturePlainNumbers",   "sFinancialYearDay",
                "sFinancialYearMonth",     "sImportDateRecent",      "sJournalViewPerYear",
                "sPaymentDateSignificant", "sReferenceCounter",      "sReverseCharge",
                "sRevisionSafetyMode",     "sSepaDebitorBIC",        "sSepaDebitorIBAN",
                "sSepaDebitorName",        "sShowBank",              "sShowCategory",
                "sShowContact",            "sShowID",                "sShowNotes",
                "sShowPayment",            "sShowReference",         "sShowTag",
                "sShowTax",                "sShowTitle",             "sTagEInvoice",
                "sTagGrandTotal",          "sTagMoneyMoney",         "sTaxRatesJson",
                "sTemplateBankReason",     "sTemplateExport",        "sTemplatePDFBottomLeft",
                "sTemplatePDFBottomRight", "sTemplatePDFTopLeft",    "sTemplatePDFTopRight",
                "sTemplateReference"})},
        {QStringLiteral("SourceSchema"), names({"active", "deleteAfterImport", "did", "folderPath", "mode", "pattern"})},
        {QStringLiteral("TagSchema"), names({})},
    };
    // Handing out a reference to the static avoids a copy, and callers may keep it, as the table
    // is not rebuilt.
    return tables;
}

QString checkedAttributeKey(const QString &key, const QString &className)
{
    const QHash<QString, QStringList> &tables = documentJSONKeyTables();
    const auto entry = tables.constFind(className);
    // The order of the two tests matters: for an unknown class `entry` is the end iterator and
    // must not be dereferenced. "iban" passes for "ContactSchema" but is logged for "TagSchema",
    // and "uid" passes for each class listed.
    if (entry == tables.cend() || !entry->contains(key))
        log.error(QStringLiteral("Invalid key name ") + key);
    // Returned unchanged after a failed check too, so the call can stand in place of the key
    // itself; the log is the one sign of a wrong name.
    return key;
}

} // namespace kelvara

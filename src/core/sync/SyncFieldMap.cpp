/*
 * Holds the fixed name tables that translate between internal names and those in change objects,
 * and builds a mapper from each table. The read table starts from the write table, so a pair added
 * for writing is read back as well. Two lookups beside them mark fields that need their own
 * treatment: the flag keys go by external name, the nested map fields by internal attribute name.
 */
#include "core/sync/SyncFieldMap.h"

#include "core/model/Schema.h"

namespace kelvara {

// In each pair the internal name stands first and the external name second; swapping them would
// turn the direction of both translations.
QList<MXStringMapper::Pair> syncKindPairs()
{
    return {
        {kCategorySchemaEntityName, QStringLiteral("category")},
        {kDocumentSchemaEntityName, QStringLiteral("doc")},
        {kDocumentTypeSchemaEntityName, QStringLiteral("doctype")},
        {kContactSchemaEntityName, QStringLiteral("contact")},
        {kSourceSchemaEntityName, QStringLiteral("source")},
        {kLocalSchemaEntityName, QStringLiteral("local")},
        {kTagSchemaEntityName, QStringLiteral("tag")},
        {kSettingsSchemaEntityName, QStringLiteral("settings")},
    };
}

QList<MXStringMapper::Pair> syncFieldWritePairs()
{
    return {
        {QStringLiteral("archived"), QStringLiteral("hide")},
        {QStringLiteral("urlString"), QStringLiteral("url")},
        {QStringLiteral("currencyCode"), QStringLiteral("currency")},
        {QStringLiteral("dateCreated"), QStringLiteral("created")},
        {QStringLiteral("dateUpdated"), QStringLiteral("updated")},
        {QStringLiteral("deleted_"), QStringLiteral("_deleted")},
        {QStringLiteral("tagsJson"), QStringLiteral("tags")},
        {QStringLiteral("taxDetailsJson"), QStringLiteral("taxDetails")},
        {QStringLiteral("sTaxRatesJson"), QStringLiteral("sTaxRates")},
    };
}

QList<MXStringMapper::Pair> syncFieldReadPairs()
{
    QList<MXStringMapper::Pair> pairs = syncFieldWritePairs();
    // A change may carry either spelling: "ibanString" is mapped to "iban", while "iban" has no
    // pair as an external name and passes unchanged. Index 1 puts the pair right after "archived".
    pairs.insert(1, {QStringLiteral("iban"), QStringLiteral("ibanString")});
    return pairs;
}

MXStringMapper makeSyncKindMap()
{
    return MXStringMapper(syncKindPairs());
}

MXStringMapper makeSyncFieldWriteMap()
{
    return MXStringMapper(syncFieldWritePairs());
}

MXStringMapper makeSyncFieldReadMap()
{
    return MXStringMapper(syncFieldReadPairs());
}

const QSet<QString> &syncFlagKeys()
{
    // Built by the first caller and kept until the program ends, so the returned reference may be
    // held.
    static const QSet<QString> keys{
        QStringLiteral("busy"),
        QStringLiteral("confirmed"),
        QStringLiteral("credit"),
        QStringLiteral("ocr"),
        QStringLiteral("star"),
        QStringLiteral("lExportCSV"),
        QStringLiteral("lExportDATEV"),
        QStringLiteral("lExportJSON"),
        QStringLiteral("lExportOriginal"),
        QStringLiteral("lExportPDF"),
        QStringLiteral("lExportPDFDuplex"),
        QStringLiteral("lExportPDFFormatted"),
        QStringLiteral("lExportSign"),
        QStringLiteral("lExportXLS"),
        QStringLiteral("lExportXLSGrouped"),
        QStringLiteral("lExportZIP"),
        QStringLiteral("lReportAttach"),
        QStringLiteral("lReportAttachFormatted"),
        QStringLiteral("lReportLandscape"),
        QStringLiteral("lReportSign"),
        QStringLiteral("lReportSum"),
        QStringLiteral("sDuplicateDetection"),
        QStringLiteral("sExchangeRate"),
        QStringLiteral("sFeatureClassification"),
        QStringLiteral("sFeatureCurrency"),
        QStringLiteral("sFeatureIdentifier"),
    };
    return keys;
}

bool isSyncNestedMapField(const QString &attribute)
{
    // Expects the attribute name after translation: "tagsJson" gives true, but its external name
    // "tags" gives false. "taxes" and "taxValues" have no pair in the tables and read the same on
    // both sides.
    return attribute == QLatin1String("tagsJson") || attribute == QLatin1String("taxDetailsJson")
           || attribute == QLatin1String("taxes") || attribute == QLatin1String("taxValues")
           || attribute == QLatin1String("sTaxRatesJson");
}

} // namespace kelvara

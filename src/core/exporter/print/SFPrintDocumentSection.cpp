/*
 * Fills a section's columns and rows: each column leaves setColumns with margins of its own, and
 * column-wise data is turned into one map per row, replacing the section's values.
 */
#include "core/exporter/print/SFPrintDocumentSection.h"

#include "core/exporter/print/SFPrintPaper.h"

namespace kelvara {

SFPrintDocumentSection::SFPrintDocumentSection() : pageSize(SFPrintPaper::defaultPaper().size()) {}

void SFPrintDocumentSection::setColumns(QList<SFPrintColumn> columns)
{
    const SFPrintMargins margins = columnMargins();
    for (SFPrintColumn &column : columns) {
        // Filled in once, so a later setColumnMargins leaves these columns as they are.
        if (!column.margins)
            column.margins = margins;
    }
    m_columns = std::move(columns);
}

void SFPrintDocumentSection::setValuesDictionary(const QVariantMap &columnsOfValues)
{
    // The longest list sets the row count: lists of 3 and 2 values give 3 rows, the last without
    // the shorter list's key.
    qsizetype count = 0;
    for (const QVariant &value : columnsOfValues) {
        if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
            count = std::max(count, value.toList().size());
    }
    QList<QVariantMap> rows(count);
    for (auto it = columnsOfValues.begin(); it != columnsOfValues.end(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantList && it.value().typeId() != QMetaType::QStringList)
            continue;
        const QVariantList list = it.value().toList();
        for (qsizetype i = 0; i < list.size(); ++i)
            rows[i].insert(it.key(), list.at(i));
    }
    values = std::move(rows);
}

} // namespace kelvara

#pragma once

#include "core/exporter/ExportRows.h"
#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace kelvara {

class DocumentSchema;

// The CSV and JSON files of an export.
//
// CSV: UTF-8 after the byte-order mark EF BB BF; a header line with the
// titles of the visible columns, then one line per document; every field in
// double quotes (inner quotes doubled, nothing else escaped), separated by
// ";", each line ended by "\n". Decimals in "#,##0.00" with the separators
// of the user's locale (QLocale()), Booleans 1 and 0, dates short, null empty.
// A text starting with "=", "+", "-", "@", a tab or a carriage return is
// written after a "'", so that spreadsheets do not run it as a formula.
//
// JSON: a compact UTF-8 array of the documents' JSON records, "[]" for none,
// no byte-order mark and no final line break.
//
// The CSV file is written as it is made, a piece of about 256 KB at a time;
// the JSON file is made whole in memory and written once. A failed write is
// logged, presented to the user (mxPresentError) and returned. Main thread.

// One field, quoted.
QByteArray csvField(const QVariant &value);
// The fields joined with ";" and ended by "\n".
QByteArray csvLine(const QVariantList &values);

QByteArray csvFileData(const QList<DocumentSchema *> &documents, const ExportRows &rows);
QByteArray jsonFileData(const QList<DocumentSchema *> &documents);

Result<void> exportCSV(const QList<DocumentSchema *> &documents, const ExportRows &rows, const QString &path);
Result<void> exportJSON(const QList<DocumentSchema *> &documents, const QString &path);

} // namespace kelvara

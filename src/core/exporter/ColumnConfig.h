#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace kelvara {

class DocumentSchema;

// One column of the table exports (CSV, XLSX) and of the report: which value
// of a document it shows (`id`), its header and whether it is shown, plus the
// layout attributes the writers read.
//
// The dictionary form is what the per-device settings store (as a JSON array
// in list order): "id", "title", "hidden", "fixed" always, "col", "align",
// "sum", "wrapped" only when set.
//
// A plain value.
struct ColumnConfig
{
    QString id;
    QString title;
    bool hidden = false;
    bool fixed = false;      // the report gives the column a fixed width
    std::optional<int> col;  // XLSX width factor: col * 12 characters
    std::optional<int> align; // report text alignment (1 = right)
    std::optional<bool> sum;  // XLSX sum formula below the column
    std::optional<bool> wrapped;

    QVariantMap dictionary() const;
    // Nothing unless "id" and "title" are both texts; the other entries are
    // taken only when they have their kind.
    static std::optional<ColumnConfig> fromDictionary(const QVariantMap &dictionary);

    friend bool operator==(const ColumnConfig &, const ColumnConfig &) = default;
};

// The id of the column of the tax amount in the library's currency.
inline constexpr char kTaxNormalizedColumnId[] = "taxNorm";

// "tax" followed by the rate's plain text ("tax19", "tax7.7").
QString taxRateColumnId(const Decimal &rate);

// Whether the column's amounts are in each document's own currency (the
// tax, the amount and the tax per rate), not in the library's.
bool isDocumentCurrencyColumn(const QString &id);

// The currency a document's own amounts are in: its code, else the
// library's.
QString documentCurrency(const DocumentSchema &document);

// The default columns: 20 fixed rows, the amount titles naming `currency`,
// then one tax column per rate in `taxRates` (none when the library has no
// shared settings record).
QList<ColumnConfig> defaultColumns(const QString &currency, const std::optional<QList<Decimal>> &taxRates);

// The stored list merged into the defaults: readable stored columns whose id
// the defaults know, in stored order with their title and hidden flag and the
// default's layout; then every default not named, unchanged. The defaults
// alone when nothing stored is readable.
QList<ColumnConfig> mergeColumns(const QVariant &stored, const QList<ColumnConfig> &defaults);

// The list an editor shows and edits, reporting every change.
//
// Main thread only.
class ColumnsConfigViewModel
{
public:
    using ChangeHandler = std::function<void(const QVariantList &columnDictionaries)>;

    const QList<ColumnConfig> &columns() const { return m_columns; }
    void setOnChange(ChangeHandler handler) { m_onChange = std::move(handler); }

    // Replaces the columns by the stored list merged into `defaults`.
    void loadColumns(const QVariant &stored, const QList<ColumnConfig> &defaults);

    // The first column with this id gets the title; nothing without one.
    void updateTitle(const QString &id, const QString &title);
    // Moves the columns at `offsets` before `target` (a position in the list
    // before the move), as a list view's drag does.
    void moveColumns(const QList<int> &offsets, int target);
    // The editor's edits of one row (rows are told apart by position, as
    // two columns may share an id).
    void setHidden(int row, bool hidden);
    void setTitle(int row, const QString &title);

    QVariantList columnDictionaries() const;

private:
    void notifyChange();

    QList<ColumnConfig> m_columns;
    ChangeHandler m_onChange;
};

// The value of every column for one document: texts, Decimals and dates
// (QDateTime) as values; the export rows and the report format them. With
// `sign` the amounts of expenses are negated. `taxRates` are the current
// library's rates, `reverseChargeTag` its reverse-charge tag uid.
// With `keys`, only those columns (and "type") are made: a table showing a
// few columns need not pay for the others. Runs on the document's context
// queue.
QVariantMap columnValues(DocumentSchema &document, bool sign, const QList<Decimal> &taxRates,
                         const std::optional<QString> &reverseChargeTag, const QSet<QString> *keys = nullptr);

// What sums in the library's currency say of the documents they leave out
// because they are in another currency without an exchange rate (the
// localised "2 documents in another currency without an exchange rate are
// not included in the sums.").
QString sumsLeaveOutText(qsizetype withoutExchangeRate);

// Puts the text `text` gives for each value in its place; a value whose text
// is not a string is left out, a value `text` has none for (nullopt) stays.
void replaceWithTexts(QVariantMap &values,
                      const std::function<std::optional<QVariant>(const QString &key, const QVariant &value)> &text);

} // namespace kelvara

// The table exports of 50,000 documents (KELVARA_BENCH_EXPORT_DOCUMENTS
// changes it) against a bare writer of the same cells: the texts and
// amounts of the visible columns, made before the timing, written as CSV
// with stdio, or to a workbook with libxlsxwriter directly (header, cells,
// sums and widths). The layer reads the documents and formats them itself.
#include "BenchmarkMain.h"

#include "core/exporter/CsvJsonExport.h"
#include "core/exporter/ExportRows.h"
#include "core/exporter/XlsxExport.h"
#include "core/foundation/types/MVValueTransformers.h"
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/CoreDataStack.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LocalSchema.h"
#include "core/model/SettingsSchema.h"
#include "core/model/SortDescriptor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <xlsxwriter.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kelvara {
namespace {

// Both sides of each comparison draw on this one set of documents. Members are destroyed in
// reverse order, so the context pointer is released before the temporary folder that holds its
// database is removed.
struct ExportLibrary
{
    QTemporaryDir folder;
    std::shared_ptr<Context> context;
    QList<DocumentSchema *> documents;
    LocalSchema *local = nullptr;
    SettingsSchema *share = nullptr;

    QString databasePath() const { return folder.filePath(QStringLiteral("library.sqlite")); }

    ExportLibrary()
    {
        context = mxSetupCoreDataStack(QUrl::fromLocalFile(databasePath()), std::make_shared<AppWorkspace>());
        const int count = benchmarkCount("KELVARA_BENCH_EXPORT_DOCUMENTS", 50000);
        share = SettingsSchema::mxCreateRecord(context.get(), QStringLiteral("00000000000000000000000001"));
        // The keys are what a document's tax details refer to: the "19" in each document's
        // {"19":19} finds its rate here.
        share->setSTaxRatesJson(QByteArray(R"({"19":{"rate":19},"7":{"rate":7}})"));
        local = LocalSchema::mxCreateRecord(context.get(), QStringLiteral("device"));
        for (int i = 0; i < count; ++i) {
            // The semicolon and the quotes in the title make every row exercise CSV quoting:
            // document 7 must come out as "Receipt 7; ""quoted""".
            DocumentSchema *doc = DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("doc%1").arg(i),
                                                                 QStringLiteral("Receipt %1; \"quoted\"").arg(i));
            // The remainder keeps the number a real January day: i = 27 gives 20240128, i = 28
            // starts again at 20240101.
            doc->setDate(20240101 + (i % 28));
            doc->setGross(Decimal(100 + i % 1000));
            doc->setAmount(Decimal(100 + i % 1000));
            doc->setTax(Decimal(19));
            doc->setCurrencyCode(QStringLiteral("USD"));
            doc->setTaxDetailsJson(QStringLiteral(R"({"19":19})"));
            doc->setNotes(QStringLiteral("note %1").arg(i));
            documents.append(doc);
        }
        mxSaveAndHandleError(*context);
    }
    // Makes a new object at each call, so the layer benchmarks pay for its construction inside
    // their timed loops.
    ExportRows rows() const { return ExportRows({local, share, QStringLiteral("USD")}); }
};

// A global and not a static local, so that main can pass a callback that destroys it.
std::unique_ptr<ExportLibrary> g_library;
ExportLibrary &library()
{
    if (!g_library)
        g_library = std::make_unique<ExportLibrary>();
    return *g_library;
}

// The cells the layer writes, made once before the timing: per visible
// column its text (amounts as the CSV shows them, texts that read as
// formulas after a "'") or its amount, as the writers get them.
struct BareCell
{
    // Chooses the workbook call and says whether number holds anything. The CSV writer ignores it,
    // as text is filled for amounts too.
    bool isNumber = false;
    std::string text;
    double number = 0;
};
// titles, sums, widths and the cells of a row are parallel: the writers use one index c for all of
// them, so a change to one must keep the order of the others.
struct BareTable
{
    std::vector<std::string> titles;
    std::vector<bool> sums;
    std::vector<double> widths;
    std::vector<std::vector<BareCell>> rows;
};

// The static initialiser runs once, and the result holds only copied strings and numbers, so
// writing from it touches neither a document nor a formatter.
const BareTable &bareTable()
{
    static const BareTable table = [] {
        ExportLibrary &lib = library();
        const ExportRows rows = lib.rows();
        const QVariantList columns = rows.exportColumns();
        const MVDecimalTransformer amounts;
        BareTable made;
        for (const QString &title : ExportRows::headerTitles(columns))
            made.titles.push_back(title.toStdString());
        for (const QVariant &element : columns) {
            const QVariantMap column = element.toMap();
            // Cells are made for visible columns only; keeping a hidden one here would shift
            // sums[c] and widths[c] against cell c.
            if (column.value(QStringLiteral("hidden")).toBool())
                continue;
            made.sums.push_back(column.value(QStringLiteral("sum")).toBool());
            const QVariant col = column.value(QStringLiteral("col"));
            // A col of 2 gives a width of 24; a column without col gets 12.
            made.widths.push_back(col.isValid() ? col.toInt() * 12.0 : 12.0);
        }
        const ExportRows::VisibleColumns visible = ExportRows::visibleColumns(columns);
        for (DocumentSchema *document : lib.documents) {
            std::vector<BareCell> row;
            // A document without values becomes an empty row, which still takes a line in the CSV
            // and a row in the workbook.
            for (const QVariant &value : rows.rowValues(visible, *document).value_or(QVariantList())) {
                BareCell cell;
                if (value.typeId() == qMetaTypeId<Decimal>()) {
                    cell.isNumber = true;
                    cell.number = value.value<Decimal>().toDouble();
                    cell.text = amounts.transformedValue(value).toString().toStdString();
                } else if (value.typeId() == QMetaType::QString) {
                    const QString text = value.toString();
                    // The empty check has to come first, since front() needs a character. A text
                    // "-5" becomes "'-5", while a negative amount takes the branch above and gets
                    // no prefix.
                    const bool formula = !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front());
                    cell.text = (formula ? QStringLiteral("'") : QString()).toStdString() + text.toStdString();
                }
                // Added for a value of any other type too, as an empty cell, so that later cells
                // stay in their columns.
                row.push_back(std::move(cell));
            }
            made.rows.push_back(std::move(row));
        }
        return made;
    }();
    return table;
}

void csvLayer(benchmark::State &state)
{
    ExportLibrary &lib = library();
    const QString path = lib.folder.filePath(QStringLiteral("layer.csv"));
    for (auto _ : state) {
        const ExportRows rows = lib.rows();
        if (!exportCSV(lib.documents, rows, path))
            state.SkipWithError("the CSV file was not written");
    }
    state.SetLabel("target: ratio <= 3");
}

// The same fields with stdio: quoted, inner quotes doubled, ";" between.
void writeBareField(std::FILE *file, const std::string &text)
{
    std::fputc('"', file);
    size_t from = 0;
    for (size_t quote = text.find('"'); quote != std::string::npos; quote = text.find('"', from)) {
        // Each piece is written up to and including its quote, then the quote once more: a"b goes
        // out as a", then ", and the rest b follows after the loop.
        std::fwrite(text.data() + from, 1, quote + 1 - from, file);
        std::fputc('"', file);
        from = quote + 1;
    }
    std::fwrite(text.data() + from, 1, text.size() - from, file);
    std::fputc('"', file);
}

void csvBare(benchmark::State &state)
{
    ExportLibrary &lib = library();
    const BareTable &table = bareTable();
    const QByteArray path = QFile::encodeName(lib.folder.filePath(QStringLiteral("bare.csv")));
    for (auto _ : state) {
        std::FILE *file = std::fopen(path.constData(), "wb");
        if (!file) {
            state.SkipWithError("the bare CSV file was not opened");
            // SkipWithError does not leave a range-based loop by itself, and the calls below need
            // an open file.
            break;
        }
        // The UTF-8 byte order mark, which must come before the first field.
        std::fputs("\xEF\xBB\xBF", file);
        for (size_t c = 0; c < table.titles.size(); ++c) {
            if (c > 0)
                std::fputc(';', file);
            writeBareField(file, table.titles[c]);
        }
        std::fputc('\n', file);
        for (const std::vector<BareCell> &row : table.rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                if (c > 0)
                    std::fputc(';', file);
                writeBareField(file, row[c].text);
            }
            std::fputc('\n', file);
        }
        // Closing flushes what stdio still buffers, so it belongs in the timed loop, and a failure
        // of that last write shows up here.
        if (std::fclose(file) != 0)
            state.SkipWithError("the bare CSV file was not written");
    }
}

void xlsxLayer(benchmark::State &state)
{
    ExportLibrary &lib = library();
    const QString path = lib.folder.filePath(QStringLiteral("layer.xlsx"));
    for (auto _ : state) {
        const ExportRows rows = lib.rows();
        // No grouping, to match the single plain sheet of the bare side.
        if (!exportXLS(lib.documents, rows, path, XLSGroupBy::none))
            state.SkipWithError("the workbook was not written");
    }
    state.SetLabel("target: ratio <= 2");
}

// The same cells with libxlsxwriter: a bold header, texts, amounts in
// "#,##0.00", a bold sum with its value below the summed columns, widths.
void xlsxBare(benchmark::State &state)
{
    ExportLibrary &lib = library();
    const BareTable &table = bareTable();
    const QByteArray path = QFile::encodeName(lib.folder.filePath(QStringLiteral("bare.xlsx")));
    for (auto _ : state) {
        // The workbook owns its sheet and formats and is freed on closing, so all of them are made
        // again for each iteration.
        lxw_workbook *workbook = workbook_new(path.constData());
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
        lxw_format *bold = workbook_add_format(workbook);
        format_set_bold(bold);
        lxw_format *number = workbook_add_format(workbook);
        format_set_num_format(number, "#,##0.00");
        // A cell takes a single format, so the sum needs one that combines bold with the number
        // format.
        lxw_format *sum = workbook_add_format(workbook);
        format_set_num_format(sum, "#,##0.00");
        format_set_bold(sum);
        for (size_t c = 0; c < table.titles.size(); ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), table.titles[c].c_str(), bold);
        std::vector<double> sums(table.sums.size(), 0);
        // Rows count from 0 in libxlsxwriter and the header has row 0.
        lxw_row_t r = 1;
        for (const std::vector<BareCell> &row : table.rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                if (row[c].isNumber) {
                    worksheet_write_number(sheet, r, lxw_col_t(c), row[c].number, number);
                    sums[c] += row[c].number;
                } else {
                    worksheet_write_string(sheet, r, lxw_col_t(c), row[c].text.c_str(), nullptr);
                }
            }
            ++r;
        }
        for (size_t c = 0; c < table.sums.size(); ++c) {
            if (table.sums[c]) {
                const std::string letters = xlsColumnLetter(int(c)).toStdString();
                // Formulas count rows from 1, so r, the zero-based row of the sum, is also the
                // number of the last data row. With 3 documents r is 4: the formula covers rows 2
                // to 4 and lands in the sheet's row 5.
                const std::string formula = "=SUM(" + letters + "2:" + letters + std::to_string(r) + ")";
                // libxlsxwriter does not calculate formulas, so the total added up above is stored
                // as the result for readers that don't recalculate.
                worksheet_write_formula_num(sheet, r, lxw_col_t(c), formula.c_str(), sum, sums[c]);
            }
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), table.widths[c], nullptr);
        }
        // The file is assembled and compressed only here, so the call must stay inside the timed
        // loop.
        if (workbook_close(workbook) != LXW_NO_ERROR)
            state.SkipWithError("the bare workbook was not written");
    }
}

void registerBenchmarks()
{
    const auto ms = benchmark::kMillisecond;
    (void)bareTable();
    // Real time counts waiting for the disk as well as processor time, and the fixed count gives
    // both sides three exports each.
    benchmark::RegisterBenchmark("ExportCSV/layer", csvLayer)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("ExportCSV/bare", csvBare)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("ExportXLSX/layer", xlsxLayer)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("ExportXLSX/bare", xlsxBare)->Unit(ms)->UseRealTime()->Iterations(3);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    // Without the reset the library would live until static objects are destroyed, after main has
    // returned.
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] { kelvara::g_library.reset(); });
}

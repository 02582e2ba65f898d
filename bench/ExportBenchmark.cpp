// The table exports of 50,000 documents (KELVARA_BENCH_EXPORT_DOCUMENTS
// changes it) against the same rows written bare: one SQL query of the
// documents' rows, written as plain CSV text, or to a workbook with
// libxlsxwriter directly.
#include "BareRows.h"
#include "BenchmarkMain.h"

#include "core/exporter/CsvJsonExport.h"
#include "core/exporter/ExportRows.h"
#include "core/exporter/XlsxExport.h"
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

#include <memory>

namespace kelvara {
namespace {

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
        share->setSTaxRatesJson(QByteArray(R"({"19":{"rate":19},"7":{"rate":7}})"));
        local = LocalSchema::mxCreateRecord(context.get(), QStringLiteral("device"));
        for (int i = 0; i < count; ++i) {
            DocumentSchema *doc = DocumentSchema::mxCreateRecord(context.get(), QStringLiteral("doc%1").arg(i),
                                                                 QStringLiteral("Receipt %1; \"quoted\"").arg(i));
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
    ExportRows rows() const { return ExportRows({local, share, QStringLiteral("USD")}); }
};

std::unique_ptr<ExportLibrary> g_library;
ExportLibrary &library()
{
    if (!g_library)
        g_library = std::make_unique<ExportLibrary>();
    return *g_library;
}

// The bare rows: uid, title, notes, date, gross of every document.
const std::vector<BareRow> &bareRows()
{
    static const std::vector<BareRow> rows = readBareRows(library().databasePath(), DocumentSchema::entityDescription());
    return rows;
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
}

void csvBare(benchmark::State &state)
{
    ExportLibrary &lib = library();
    const QString path = lib.folder.filePath(QStringLiteral("bare.csv"));
    for (auto _ : state) {
        QByteArray data("\xEF\xBB\xBF");
        for (const BareRow &row : readBareRows(lib.databasePath(), DocumentSchema::entityDescription())) {
            for (const QVariant &value : row) {
                QString text = value.toString();
                text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                data += '"' + text.toUtf8() + "\";";
            }
            data += '\n';
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            state.SkipWithError("the bare CSV file was not written");
    }
}

void xlsxLayer(benchmark::State &state)
{
    ExportLibrary &lib = library();
    const QString path = lib.folder.filePath(QStringLiteral("layer.xlsx"));
    for (auto _ : state) {
        const ExportRows rows = lib.rows();
        if (!exportXLS(lib.documents, rows, path, XLSGroupBy::none))
            state.SkipWithError("the workbook was not written");
    }
}

void xlsxBare(benchmark::State &state)
{
    ExportLibrary &lib = library();
    const QByteArray path = QFile::encodeName(lib.folder.filePath(QStringLiteral("bare.xlsx")));
    for (auto _ : state) {
        lxw_workbook *workbook = workbook_new(path.constData());
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
        lxw_format *number = workbook_add_format(workbook);
        format_set_num_format(number, "#,##0.00");
        lxw_row_t r = 1;
        for (const BareRow &row : readBareRows(lib.databasePath(), DocumentSchema::entityDescription())) {
            lxw_col_t c = 0;
            for (const QVariant &value : row) {
                if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong)
                    worksheet_write_number(sheet, r, c, value.toDouble(), number);
                else
                    worksheet_write_string(sheet, r, c, value.toString().toUtf8().constData(), nullptr);
                ++c;
            }
            ++r;
        }
        workbook_close(workbook);
    }
}

void registerBenchmarks()
{
    const auto ms = benchmark::kMillisecond;
    (void)bareRows();
    benchmark::RegisterBenchmark("ExportCSV/layer", csvLayer)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("ExportCSV/bare", csvBare)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("ExportXLSX/layer", xlsxLayer)->Unit(ms)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("ExportXLSX/bare", xlsxBare)->Unit(ms)->UseRealTime()->Iterations(3);
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(argc, argv, kelvara::registerBenchmarks, [] { kelvara::g_library.reset(); });
}

/*
 * Reads paper sizes from Qt's printer list into SFPrintPaper maps, and passes the default
 * printer's paper on to SharedPrintSettings.
 */
#include "gui/exporter/PrinterPapers.h"

#include "core/exporter/SharedPrintSettings.h"

#include <QPrinterInfo>

#include <mutex>

namespace kelvara {

QMap<QString, SFPrintPaper> extractInfoFromPrinter(const QPrinterInfo &printer)
{
    QMap<QString, SFPrintPaper> papers;
    for (const QPageSize &size : printer.supportedPageSizes()) {
        SFPrintPaper paper;
        paper.setSize(size.size(QPageSize::Point));
        // The key identifies the paper and indexes the map, while displayName is the readable
        // text.
        paper.name = size.key();
        paper.displayName = size.name();
        papers.insert(paper.name, paper);
    }
    return papers;
}

std::optional<QMap<QString, SFPrintPaper>> paperSizesAndNamesForPrinter(const QString &printerName)
{
    for (const QPrinterInfo &printer : QPrinterInfo::availablePrinters()) {
        if (printer.printerName().compare(printerName, Qt::CaseInsensitive) == 0)
            return extractInfoFromPrinter(printer);
    }
    return std::nullopt;
}

void adoptDefaultPrinterPaper()
{
    static std::once_flag once;
    // The flag is used up even when there is no default printer, so a printer added later in the
    // run is not picked up.
    std::call_once(once, [] {
        const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
        if (!printer.isNull())
            SharedPrintSettings::setSystemDefaultPaper(printer.defaultPageSize());
    });
}

} // namespace kelvara

#pragma once

#include "core/exporter/print/SFPrintPaper.h"

#include <QMap>
#include <QString>

#include <optional>

class QPrinterInfo;

namespace kelvara {

// The papers of the printing system's printers (CUPS through QPrinterInfo).

// The papers of the printer with this name (case ignored), by paper name;
// nothing when no printer has that name.
std::optional<QMap<QString, SFPrintPaper>> paperSizesAndNamesForPrinter(const QString &printerName);
// A printer's papers by name; a later paper of the same name wins.
QMap<QString, SFPrintPaper> extractInfoFromPrinter(const QPrinterInfo &printer);
// Hands the default printer's paper to the shared print settings, once per
// run (the paper used while the user chose none).
void adoptDefaultPrinterPaper();

} // namespace kelvara

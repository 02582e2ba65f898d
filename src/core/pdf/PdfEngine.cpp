#include "core/pdf/PdfEngine.h"

#include <QCoreApplication>
#include <QPdfDocument>
#include <QThread>

#include <mutex>

namespace kelvara {

void keepPdfEngineStarted()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // Never destroyed: its end would shut PDFium down.
        static QPdfDocument *const kept = new QPdfDocument;
        // The making thread may end long before the process does.
        if (const QCoreApplication *application = QCoreApplication::instance())
            kept->moveToThread(application->thread());
    });
}

} // namespace kelvara

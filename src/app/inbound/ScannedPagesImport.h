#pragma once

#include "core/scanner/mxScannerDelegate.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kelvara {

class Library;

// Pages from a scanner into a library: one new PDF document through the
// import pipeline, or the pages appended to the selected document's PDF on
// the import queue, never overwriting a file that cannot be read.
class ScannedPagesImport
{
public:
    // The uid of the document selected in the library's first window; none
    // without a window, a list or a selection. Main thread.
    static std::optional<QString> selectedDocumentUID(Library &library);

    // `importScannedPages(_:destination:)`. Main thread.
    static void importScannedPages(Library &library, QList<QByteArray> pages, ScanDestination destination);

    // `appendScannedPages(_:toDocumentUID:)`: the body of the operation on
    // the import queue (any thread; the library held weakly).
    static void appendScannedPages(const std::weak_ptr<Library> &library, const QList<QByteArray> &pages,
                                   const QString &uid);

    static const QString kCannotAppendMessage;
};

} // namespace kelvara

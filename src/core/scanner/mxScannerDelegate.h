#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace kelvara {

// `mxScanDestination`: where the pages of a scan go.
enum class ScanDestination : qint64 {
    currentDocument = 0, // appended to the document selected in the library window
    newDocument = 1,
};

// 0 and 1; any other value gives none.
std::optional<ScanDestination> scanDestinationFromRawValue(qint64 raw);

// How the scanner windows hand the finished pages to their owner (the
// application delegate) and ask it about appending and help links.
// handleScanData() is required; the others are optional, and an owner that
// does not implement one gives "no answer" (the defaults below).
class mxScannerDelegate
{
public:
    virtual ~mxScannerDelegate() = default;

    // One page image (PNG).
    virtual void handleScanData(const QByteArray &data) = 0;

    // Optional: the help page for ScanSnap users.
    virtual std::optional<QUrl> scanSnapHelpURL() { return std::nullopt; }
    // Optional: all pages of one scan, in order. False: not implemented,
    // the window then hands each page to handleScanData().
    virtual bool handleScannedPages(const QList<QByteArray> &pages, ScanDestination destination)
    {
        Q_UNUSED(pages)
        Q_UNUSED(destination)
        return false;
    }
    // Optional: whether a selected document can take the pages.
    virtual std::optional<bool> scannerCanAppendToCurrentDocument() { return std::nullopt; }
    // Optional: the page about the companion mobile application.
    virtual std::optional<QUrl> scannerCompanionAppURL() { return std::nullopt; }
};

} // namespace kelvara

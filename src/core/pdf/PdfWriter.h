#pragma once

#include "core/pdf/SmartPDFPage.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace kelvara {

// Writes pages into a new PDF with qpdf: each page's content copied from its
// source, its rotation set and, when asked, its layers drawn over it (the
// page's own content wrapped in q ... Q, the layers added as a form object
// named in the page's resources; WrittenTextLayer finds them again). Shared
// resources of the sources are copied once; resource dictionaries that other
// pages share are copied before they are changed. Every written page gets annotations of its own,
// and the form fields of its widgets go into the output's form (renamed
// when a name is taken already, as for a page written twice).
//
// Stateless; any thread. The sources of the pages are locked, in a fixed
// order, for the whole write.
struct PdfWriter
{
    struct Options
    {
        bool drawLayers = true;
        bool debugLayers = false;      // the layers' visible debug colours
        bool mediaBoxAsCropBox = false; // drop crop boxes: show whole media boxes
        // False: every stream with a filter is copied as stored, none
        // decoded to be compressed again (for pages of untrusted PDFs, whose
        // few bytes may inflate to gigabytes); those without one are
        // compressed.
        bool decodeStreams = true;
        // Pages lose the invisible text layers an earlier write drew over
        // them (WrittenTextLayer), before their own layers are drawn.
        bool removeTextLayers = false;
    };

    // The PDF bytes; nothing (and a warning) when qpdf fails.
    static std::optional<QByteArray> write(const QList<std::shared_ptr<SmartPDFPage>> &pages,
                                           const std::optional<QVariantMap> &attributes, const Options &options);
};

} // namespace kelvara

#pragma once

#include "core/pdf/FoundContent.h"
#include "core/pdf/SmartPDFPage.h"
#include "core/pdf/SmartPDFSqueezeMode.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kelvara {

// The record a document manager keeps for each of its pages: the page's
// source (the page as first loaded or inserted, or the image it was made
// from) and what has been decided for it since: found text, recompression
// preset, an extra rotation, the text layer's rotation and a watermark.
//
// A value: copies share the same page, image and preset objects (pages and
// presets are shared objects), never the page a manager shows. Every field
// but `id` may be changed by its holder.
struct SmartPDFPageMeta
{
    // Defaults, with a fresh UUID as id.
    SmartPDFPageMeta();

    const QString &id() const { return m_id; }

    bool fresh = true; // has not yet taken its page as original
    std::shared_ptr<SmartPDFPage> originalPage;
    bool originalPageHasText = false;
    qint64 originalPageRotation = 0;
    std::optional<QSizeF> originalPageSize;                   // carried, not read here
    std::optional<std::vector<SmartPDFAnnotation>> originalAnnotations;
    std::optional<QImage> originalImage;
    std::optional<SmartFoundPage> foundPage;
    std::shared_ptr<SmartPDFSqueezeMode> squeeze;
    qint64 rotation = 0;     // added to the source's own rotation
    qint64 textRotation = 0; // of the text layer
    std::optional<QString> watermarkText;
    std::optional<QImage> thumbnailImage; // carried, not read here

    // While fresh: takes the page as original (its annotations, whether its
    // text is more than white space, its rotation). Always ends fresh.
    void adoptOriginal(const std::shared_ptr<SmartPDFPage> &page);
    // textRotation = originalPageRotation + rotation.
    void syncTextRotation();

private:
    QString m_id;
};

} // namespace kelvara

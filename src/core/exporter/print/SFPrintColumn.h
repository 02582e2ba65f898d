#pragma once

#include "core/exporter/print/SFPrintMargins.h"
#include "core/foundation/types/ValueTransformers.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <memory>
#include <optional>

namespace kelvara {

// One column of a printed table. `width` 0 shares the free width of the
// page; `x` is set by the page that lays the column out. A copy for a page
// starts again at x 0 (see PrintPage::setupColumns).
struct SFPrintColumn
{
    enum TextAlignment { left = 0, right = 1, center = 2, justified = 3, natural = 4 };

    QString identifier;
    double width = 0;
    std::optional<SFPrintMargins> margins;
    std::optional<QFont> font; // none: the document's font
    QColor textColor = Qt::black;
    std::shared_ptr<const ValueTransformer> valueTransformer;
    int textAlignment = left;
    unsigned imageAlignment = 0; // centred
    unsigned imageScaling = 3;   // proportionally up or down
    double x = 0;

    static SFPrintColumn column(const QString &identifier, double width = 0,
                                std::optional<SFPrintMargins> margins = std::nullopt)
    {
        SFPrintColumn column;
        column.identifier = identifier;
        column.width = width;
        column.margins = margins;
        return column;
    }

    // Ignores a null transformer: the current one stays.
    void setValueTransformer(std::shared_ptr<const ValueTransformer> transformer)
    {
        if (transformer)
            valueTransformer = std::move(transformer);
    }
};

} // namespace kelvara

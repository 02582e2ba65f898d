/*
 * Builds the table of standard paper sizes on the first call and returns that same list
 * afterwards; each localisation key is the id behind a fixed prefix, so "a4" gets
 * "scanner.v2.paper.a4" with 210 by 297 mm.
 */
#include "core/scanner/PaperSize.h"

namespace kelvara {

const QList<PaperSize> &PaperSize::all()
{
    static const QList<PaperSize> sizes = [] {
        QList<PaperSize> list;
        const auto add = [&list](const char *key, double width, double height) {
            list.append(PaperSize{QString::fromLatin1(key), QStringLiteral("scanner.v2.paper.") + QLatin1String(key), width, height});
        };
        add("a4", 210, 297);
        add("letter", 215.9, 279.4);
        add("a5", 148, 210);
        add("a6", 105, 148);
        add("a3", 297, 420);
        add("legal", 215.9, 355.6);
        add("tabloid", 279.4, 431.8);
        add("businesscard", 85, 55);
        return list;
    }();
    return sizes;
}

} // namespace kelvara

#include "core/payments/Graphemes.h"

#include <QTextBoundaryFinder>

namespace kelvara {

QStringList graphemeClusters(QStringView text)
{
    QStringList clusters;
    if (text.isEmpty())
        return clusters;
    const QString copy = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, copy);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        clusters.append(copy.mid(start, end - start));
        start = end;
    }
    return clusters;
}

QString leftGraphemes(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        end = next;
    }
    return text.left(end);
}

} // namespace kelvara

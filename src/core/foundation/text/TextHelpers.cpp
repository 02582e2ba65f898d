/*
 * Splits texts into words and rejoins them, and cuts value descriptions to a bounded length. The
 * removing form goes through the word splitter with an empty separator, while the collapsing form
 * leaves the work to Qt.
 */
#include "core/foundation/text/TextHelpers.h"

#include "core/foundation/types/LenientConversions.h"

#include <QTextBoundaryFinder>

namespace kelvara {

namespace {

constexpr int shortDescriptionLength = 80;

} // namespace

QString mxWords(const QString &text, const QString &separator)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size) {
        while (i < size && text[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < size && !text[i].isSpace())
            ++i;
        // White space at the end leaves an empty piece, which is dropped here: for " a  b " the
        // last round has start = i = 6, the size, so "-" as separator gives "a-b".
        if (i > start) {
            if (!result.isEmpty())
                result += separator;
            result += QStringView(text).mid(start, i - start);
        }
    }
    return result;
}

QString mxRemovingWhitespace(const QString &text)
{
    return mxWords(text, QString());
}

QString mxCollapsingWhitespace(const QString &text)
{
    // QString::simplified() splits at the same characters (QChar::isSpace).
    return text.simplified();
}

QString mxShortDescription(const QVariant &value)
{
    const QString text = objectDescription(value);
    if (text.size() <= shortDescriptionLength) // fewer units, so fewer characters
        return text;

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    qsizetype cut = 0;
    while (finder.toNextBoundary() != -1) {
        ++characters;
        // The cut is noted at the 80th boundary but used only once an 81st turns up, so a text of
        // exactly 80 characters comes back whole even when it has more than 80 units.
        if (characters == shortDescriptionLength)
            cut = finder.position();
        else if (characters > shortDescriptionLength)
            return text.left(cut) + QLatin1String("...");
    }
    return text;
}

} // namespace kelvara

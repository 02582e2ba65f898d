/*
 * Walks the text one UTF-16 unit at a time and puts a backslash before the units that could mean
 * something in a pattern.
 */
#include "core/analysis/PatternEscaping.h"

namespace kelvara {

QString escapedPatternForString(const QString &text)
{
    QString pattern;
    pattern.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Both halves of a surrogate pair lie above 0x80, so no backslash ever splits one.
        const bool plain = unit >= 0x80 || (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')
            || (unit >= u'0' && unit <= u'9');
        if (!plain)
            pattern += u'\\';
        pattern += c;
    }
    return pattern;
}

} // namespace kelvara

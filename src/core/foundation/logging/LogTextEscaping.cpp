/*
 * Makes text fit on one log line: a first scan returns text with nothing to escape unchanged,
 * otherwise a second pass builds an escaped copy.
 */
#include "core/foundation/logging/LogTextEscaping.h"

#include <algorithm>

namespace kelvara {
namespace {

bool needsEscape(char16_t c)
{
    // The first range includes \n, \r and \t, so the early return in escapeLogText() cannot miss
    // them.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString escapeLogText(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return needsEscape(c.unicode()); }))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n':
            escaped += QLatin1String("\\n");
            break;
        case u'\r':
            escaped += QLatin1String("\\r");
            break;
        case u'\t':
            escaped += QLatin1String("\\t");
            break;
        default:
            if (needsEscape(c.unicode()))
                escaped += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    return escaped;
}

} // namespace kelvara

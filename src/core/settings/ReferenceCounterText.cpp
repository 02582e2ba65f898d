/*
 * Checks the characters itself because toLongLong() alone would accept surrounding blanks.
 */
#include "core/settings/ReferenceCounterText.h"

namespace kelvara {

qint64 referenceCounterFromText(const QString &text)
{
    qsizetype i = 0;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-'))
        i = 1;
    // Empty text or a lone sign ends here.
    if (i == text.size())
        return 0;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return 0;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // 9223372036854775808 overflows and gives 0.
    return ok ? value : 0;
}

} // namespace kelvara

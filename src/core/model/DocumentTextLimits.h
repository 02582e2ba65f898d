#pragma once

#include <QString>

namespace kelvara {

// The longest texts a document takes from outside (an imported record, a
// converted earlier library), in UTF-16 units: a title or reference as a
// list line shows it, notes and text as large as a script's input may be
// (32 MiB). Longer ones are cut.
inline constexpr qsizetype kMaximumRecordTitleLength = 4000;
inline constexpr qsizetype kMaximumRecordTextLength = qsizetype(32) * 1024 * 1024;

// `text` cut to at most `limit` UTF-16 units, never half a character.
inline QString cutDocumentText(QString text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
    text.squeeze();
    return text;
}

} // namespace kelvara

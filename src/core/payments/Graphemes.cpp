#include "core/payments/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <limits>
#include <memory>

namespace kelvara {
namespace {

// A character break iterator for the calling thread: ICU's iterators keep
// the text they walk, so threads never share one. Nothing when ICU cannot
// make one.
icu::BreakIterator *characterIterator()
{
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

// Calls `boundary(end)` with the end of each character of `text` in turn
// (UTF-16 offsets), until it answers false or the text ends.
template<typename Boundary>
void forEachCharacterEnd(QStringView text, Boundary boundary)
{
    if (text.isEmpty())
        return;
    // ICU counts in 32-bit offsets; a longer text (some gigabytes) has its
    // rest taken as one character.
    constexpr qsizetype kLongest = std::numeric_limits<int32_t>::max();
    const qsizetype walked = std::min(text.size(), kLongest);
    icu::BreakIterator *iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    if (iterator)
        utext_openUChars(&utext, reinterpret_cast<const UChar *>(text.utf16()), walked, &status);
    if (!iterator || U_FAILURE(status)) {
        utext_close(&utext);
        // Without ICU's rules (never on a sound installation): code points.
        for (qsizetype end = 0; end < text.size();) {
            end += text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate() ? 2 : 1;
            if (!boundary(end))
                return;
        }
        return;
    }
    iterator->setText(&utext, status);
    bool goOn = U_SUCCESS(status);
    for (int32_t end = iterator->next(); goOn && end != icu::BreakIterator::DONE; end = iterator->next())
        goOn = boundary(qsizetype(end));
    // The iterator keeps no pointer into the text once it is closed.
    iterator->setText(icu::UnicodeString());
    utext_close(&utext);
    if (goOn && walked < text.size())
        boundary(text.size());
}

qsizetype utf8LengthOfUnit(QStringView text, qsizetype &index)
{
    const char16_t unit = text[index].unicode();
    ++index;
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    if (QChar::isHighSurrogate(unit) && index < text.size() && text[index].isLowSurrogate()) {
        ++index;
        return 4;
    }
    return 3; // the rest of the basic plane, and a lone surrogate's replacement
}

} // namespace

QStringList graphemeClusters(QStringView text)
{
    QStringList clusters;
    qsizetype start = 0;
    forEachCharacterEnd(text, [&](qsizetype end) {
        clusters.append(text.mid(start, end - start).toString());
        start = end;
        return true;
    });
    return clusters;
}

qsizetype graphemeCount(QStringView text)
{
    qsizetype count = 0;
    forEachCharacterEnd(text, [&](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString leftGraphemes(const QString &text, qsizetype count)
{
    qsizetype taken = 0;
    qsizetype cut = 0;
    forEachCharacterEnd(text, [&](qsizetype end) {
        if (taken >= count)
            return false;
        ++taken;
        cut = end;
        return true;
    });
    return text.left(cut);
}

QString leftGraphemesWithinUtf8(const QString &text, qsizetype maximumBytes)
{
    qsizetype bytes = 0;
    qsizetype cut = 0;
    forEachCharacterEnd(text, [&](qsizetype end) {
        const qsizetype characterBytes = utf8Length(QStringView(text).mid(cut, end - cut));
        if (bytes + characterBytes > maximumBytes)
            return false;
        bytes += characterBytes;
        cut = end;
        return true;
    });
    return text.left(cut);
}

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype index = 0; index < text.size();)
        bytes += utf8LengthOfUnit(text, index);
    return bytes;
}

} // namespace kelvara

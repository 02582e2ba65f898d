#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

#include <vector>

namespace kelvara {

// The widest word of texts in one font, as the print kit lays them out: the
// width a line needs for that word to stay whole. Words are split at white
// space (line breaks included); a word's need is its advance and a point
// and a half, which the layout's rounding takes at a word's end. A word of
// plain ASCII too short to need more than the width asked about is not
// measured at all; the others are measured once and kept (a long table
// repeats most of its words).
//
// Owned by one thread (the print kit's layouts are per thread).
class WidestWords
{
public:
    explicit WidestWords(const QFont &font);

    // The need of the widest word of `text`, or `width` when no word needs
    // more.
    double widerThan(double width, const QString &text);
    const QFont &font() const { return m_font; }

private:
    double wordNeed(QStringView word);

    QFont m_font;
    QFontMetricsF m_metrics;
    double m_widestAscii = 0; // the widest advance of a printable ASCII character
    QHash<QString, double> m_words;
};

// Column widths that keep words whole where the room allows: `needs` holds
// each column's widest word and margins. A column below its need takes room
// from the columns above theirs, each giving in proportion to what it can
// spare. When the columns lack more than the others can spare, every column
// gives all it can spare, and the columns that lack least are served first
// (only the widest words are cut then). The widths' sum never changes; a
// column is never made narrower than its need by another's.
std::vector<double> widthsKeepingWordsWhole(std::vector<double> widths, const std::vector<double> &needs);

} // namespace kelvara

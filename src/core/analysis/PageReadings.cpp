#include "core/analysis/PageReadings.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace kelvara::PageReadings {

namespace {

using Line = TesseractEngine::Line;
using Word = TesseractEngine::Word;

// Boxes that share this much of the smaller one's area, on one line (their
// middles apart by less than half the lower one's height), hold the same
// text. (A rule of dashes read as a flat word touches the line below it.)
constexpr double kSameText = 0.3;

bool sameText(const QRect &a, const QRect &b)
{
    const QRect common = a & b;
    if (common.isEmpty())
        return false;
    if (std::abs((a.top() + a.bottom()) - (b.top() + b.bottom())) >= std::min(a.height(), b.height()))
        return false;
    const double smaller = std::min(double(a.width()) * a.height(), double(b.width()) * b.height());
    return smaller > 0 && double(common.width()) * common.height() >= kSameText * smaller;
}

// A reading whose words at a place hold fewer characters and cover less of
// it than this share of the other's has dropped part of the text there
// ("11." where the other reads "11.05").
constexpr double kWholeText = 0.85;

// How much of the horizontal the spans [left, right) cover together.
int coveredWidth(QList<std::pair<int, int>> spans)
{
    std::sort(spans.begin(), spans.end());
    int covered = 0, reached = std::numeric_limits<int>::min();
    for (const auto &[left, right] : spans) {
        const int from = std::max(left, reached);
        if (right > from)
            covered += right - from;
        reached = std::max(reached, right);
    }
    return covered;
}

// Where both read the same place in full, the block's words replace the
// automatic layout's only when they are this much more confident (0 ... 100):
// the automatic layout reads each column on its own, and where both read a
// word it reads it better; the block is there for what it drops.
constexpr double kClearlyMoreConfident = 10;

// A word of either reading, where it came from.
struct Placed
{
    const Word *word;
    qsizetype line; // in its own reading
    bool block;
};

// What one reading has read at a place: its confidence over its characters
// and the horizontal spans [left, right) of its words.
struct Side
{
    double confidenceSum = 0;
    double characters = 0;
    QList<std::pair<int, int>> spans;
    QList<std::pair<int, QString>> texts; // by left edge

    void add(const Word &word)
    {
        const double count = std::max<qsizetype>(1, word.text.size());
        confidenceSum += double(word.confidence) * count;
        characters += count;
        spans.append({word.box.left(), word.box.right() + 1});
        texts.append({word.box.left(), word.text});
    }
    bool isEmpty() const { return spans.isEmpty(); }
    double confidence() const { return characters > 0 ? confidenceSum / characters : 0; }

    // The words' text from left to right, without the blanks between them.
    QString text() const
    {
        QList<std::pair<int, QString>> ordered = texts;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QString joined;
        for (const auto &[left, word] : ordered)
            joined += word;
        return joined;
    }
};

// The letters and digits of a text, without its marks.
QString lettersAndDigits(const QString &text)
{
    QString kept;
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            kept += c;
    return kept;
}

// Words of both readings that overlap one another: the same text. Which
// reading's it keeps: where one has the other's letters and digits with a
// mark more, that one's; else where one covers clearly less, the other's;
// else the automatic layout's unless the block's are clearly more
// confident.
struct Group
{
    Side block;
    Side automatic;
    qsizetype blockLine = -1; // the block line of its first block word

    bool keepsBlock() const
    {
        // The same letters and digits with a mark more ("21.20" beside
        // "2120", "RM8.60" beside "RM8 60"): the other reading dropped it.
        const QString blockText = block.text(), automaticText = automatic.text();
        if (blockText.size() != automaticText.size() && lettersAndDigits(blockText) == lettersAndDigits(automaticText))
            return blockText.size() > automaticText.size();
        const int blockWidth = coveredWidth(block.spans), automaticWidth = coveredWidth(automatic.spans);
        if (blockWidth < kWholeText * automaticWidth && block.characters < kWholeText * automatic.characters)
            return false;
        if (automaticWidth < kWholeText * blockWidth && automatic.characters < kWholeText * block.characters)
            return true;
        return block.confidence() > automatic.confidence() + kClearlyMoreConfident;
    }
};

// The vertical overlap of a word with a line's span, in pixels.
int verticalOverlap(const QRect &word, int top, int bottom)
{
    return std::min(word.bottom(), bottom) - std::max(word.top(), top);
}

int topOf(const Line &line)
{
    int top = std::numeric_limits<int>::max();
    for (const Word &word : line.words)
        top = std::min(top, word.box.top());
    return top;
}

} // namespace

bool readsTurned(const QList<Line> &lines)
{
    qsizetype turned = 0, all = 0;
    for (const Line &line : lines) {
        all += line.words.size();
        if (line.uprightTurn != 0)
            turned += line.words.size();
    }
    return all > 0 && 2 * turned > all;
}

double confidence(const QList<Line> &lines)
{
    Side all;
    for (const Line &line : lines)
        for (const Word &word : line.words)
            all.add(word);
    return all.confidence();
}

QList<Line> combined(const QList<Line> &block, const QList<Line> &automatic)
{
    if (automatic.isEmpty())
        return block;
    if (block.isEmpty())
        return automatic;

    std::vector<Placed> words;
    for (qsizetype l = 0; l < block.size(); ++l)
        for (const Word &word : block[l].words)
            words.push_back({&word, l, true});
    const size_t blockWords = words.size();
    for (qsizetype l = 0; l < automatic.size(); ++l)
        for (const Word &word : automatic[l].words)
            words.push_back({&word, l, false});

    // Groups of words that overlap across the readings, and which side each
    // keeps.
    std::vector<size_t> parent(words.size());
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&parent](size_t at) {
        while (parent[at] != at)
            at = parent[at] = parent[parent[at]];
        return at;
    };
    for (size_t b = 0; b < blockWords; ++b)
        for (size_t a = blockWords; a < words.size(); ++a)
            if (sameText(words[b].word->box, words[a].word->box))
                parent[root(a)] = root(b);
    std::vector<Group> groups(words.size());
    for (size_t at = 0; at < words.size(); ++at) {
        Group &group = groups[root(at)];
        (words[at].block ? group.block : group.automatic).add(*words[at].word);
        if (words[at].block && group.blockLine < 0)
            group.blockLine = words[at].line;
    }
    // Decided once per group: which reading's words it keeps.
    std::vector<char> keepsBlock(words.size(), 0);
    for (size_t at = 0; at < words.size(); ++at) {
        const Group &group = groups[at];
        if (!group.block.isEmpty() && !group.automatic.isEmpty())
            keepsBlock[at] = group.keepsBlock();
    }
    const auto kept = [&](size_t at) {
        const size_t group = root(at);
        if (groups[group].block.isEmpty() || groups[group].automatic.isEmpty())
            return true;
        return words[at].block == bool(keepsBlock[group]);
    };

    // The block's lines and their vertical spans.
    QList<Line> lines;
    std::vector<std::pair<int, int>> spans;
    for (const Line &line : block) {
        lines.append(Line{{}, line.confidence, 0});
        int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
        for (const Word &word : line.words) {
            top = std::min(top, word.box.top());
            bottom = std::max(bottom, word.box.bottom());
        }
        spans.emplace_back(top, bottom);
    }
    std::vector<bool> changed(size_t(block.size()), false);
    QHash<qsizetype, qsizetype> ownLines; // an automatic line -> its new line
    for (size_t at = 0; at < words.size(); ++at) {
        if (!kept(at))
            continue;
        const Placed &placed = words[at];
        if (placed.block) {
            lines[placed.line].words.append(*placed.word);
            continue;
        }
        qsizetype target = groups[root(at)].blockLine;
        if (target < 0) {
            int best = 0;
            for (size_t l = 0; l < spans.size(); ++l) {
                const int overlap = verticalOverlap(placed.word->box, spans[l].first, spans[l].second);
                if (overlap > best && overlap * 2 > placed.word->box.height()) {
                    best = overlap;
                    target = qsizetype(l);
                }
            }
        }
        if (target < 0) {
            if (!ownLines.contains(placed.line)) {
                ownLines.insert(placed.line, lines.size());
                lines.append(Line{{}, automatic[placed.line].confidence, 0});
                changed.push_back(false);
            }
            target = ownLines.value(placed.line);
        } else {
            changed[size_t(target)] = true;
        }
        lines[target].words.append(*placed.word);
    }
    for (qsizetype l = 0; l < lines.size(); ++l) {
        std::stable_sort(lines[l].words.begin(), lines[l].words.end(),
                         [](const Word &a, const Word &b) { return a.box.left() < b.box.left(); });
        if (changed[size_t(l)])
            lines[l].confidence = float(confidence({lines[l]}));
    }
    // The block's lines stay in their order; each line of the automatic
    // reading's own goes before the first that starts below it.
    QList<Line> ordered = lines.first(block.size());
    ordered.removeIf([](const Line &line) { return line.words.isEmpty(); });
    for (qsizetype l = block.size(); l < lines.size(); ++l) {
        const int top = topOf(lines[l]);
        const auto below = std::find_if(ordered.begin(), ordered.end(), [top](const Line &line) { return topOf(line) > top; });
        ordered.insert(below, lines[l]);
    }
    return ordered;
}

} // namespace kelvara::PageReadings

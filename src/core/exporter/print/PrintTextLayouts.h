#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;
class QPointF;
class QThread;

namespace kelvara {

// A cell's text laid out once: measured by the page that places the cell and
// drawn from the same layout, without laying it out again. Read-only once
// made; it may be drawn only on the thread that made it (a QTextLayout keeps
// caches while it draws).
struct PrintTextLayout
{
    // Laid out by PrintTextLayouts::measured.
    PrintTextLayout(const QString &cellText, const QFont &cellFont, int cellAlignment, double cellWidth,
                    const QFont &deviceFont);

    QString text;
    QFont font;
    int alignment = 0;
    double width = 0;
    double height = 0; // never below one empty line
    QThread *thread = nullptr;
    QTextLayout layout;

    // Whether this is the layout of `text` in `font` at `width`.
    bool isLayoutOf(const QString &cellText, const QFont &cellFont, int cellAlignment, double cellWidth) const
    {
        return cellWidth == width && cellAlignment == alignment && cellText == text && cellFont == font;
    }
};

// Cell texts laid out as the print kit measures and paints them (72 dpi,
// wrapped at the cell's width), kept for texts that come again: most cells
// of a long table repeat a date, an amount or a rate. Fonts are taken to
// the reference device once, not at every layout. A layout depends on
// nothing but its text, font, alignment and width, so a kept one gives the
// same heights and the same drawing as a new one.
//
// The cells of a page keep the layouts they were measured with
// (`measured`), so that a page is painted without laying its texts out again;
// a layout lives as long as a cell holds it, and cells with the same text
// share one.
//
// One per thread; bounded (the least recently used part is dropped).
class PrintTextLayouts
{
public:
    static PrintTextLayouts &forThisThread();

    // The height of the laid-out lines, never below one empty line.
    double height(const QString &text, const QFont &font, int alignment, double width);
    // The laid-out text with its height, for a cell to keep.
    std::shared_ptr<const PrintTextLayout> measured(const QString &text, const QFont &font, int alignment,
                                                    double width);
    // The laid-out text, to be drawn at its cell's origin.
    const QTextLayout &layout(const QString &text, const QFont &font, int alignment, double width);
    // `font` at the reference device's resolution.
    const QFont &deviceFont(const QFont &font);

private:
    struct Key
    {
        QString text;
        int alignment = 0;
        double width = 0;
        bool operator==(const Key &other) const = default;
        friend size_t qHash(const Key &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.text, key.alignment, key.width);
        }
    };
    // Two generations: a full young one becomes the old one, the old one
    // goes; a hit in the old one moves back to the young one.
    template<typename Value, qsizetype Size> struct Generations
    {
        QHash<Key, Value> young;
        QHash<Key, Value> old;
        Value *find(const Key &key);
        Value &insert(const Key &key, Value value);
    };
    struct FontEntry
    {
        QFont font;
        QFont deviceFont;
        double emptyLineHeight = 0;
        // Heights are small; laid-out texts hold their glyphs, and many
        // of them would only push what is in use out of the processor's
        // caches.
        Generations<double, 8192> heights;
        Generations<std::shared_ptr<QTextLayout>, 64> layouts;
        // The layouts cells hold, found again while one still does.
        Generations<std::weak_ptr<const PrintTextLayout>, 8192> kept;
    };
    FontEntry &entryFor(const QFont &font);

    std::vector<std::unique_ptr<FontEntry>> m_fonts;
};

} // namespace kelvara

/*
 * Turns cell texts into wrapped lines and remembers the outcome per thread and per font. A request
 * finds its font's entry, then looks up text, alignment and width in that entry's stores: bare
 * heights, layouts for drawing, and weak references to layouts that cells hold. On a miss the text
 * is laid out and the result stored. height() tries all three stores first, while measured() and
 * layout() try only their own. References handed out point into these stores, so a later call that
 * drops entries ends them.
 */
#include "core/exporter/print/PrintTextLayouts.h"

#include "core/exporter/print/PrintPainter.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QThread>

#include <algorithm>

namespace kelvara {
namespace {

constexpr size_t kMaximumFonts = 32;

void layOut(QTextLayout &layout, int alignment, double width, bool keepGlyphs)
{
    layout.setTextOption(printTextOption(alignment));
    layout.setCacheEnabled(keepGlyphs);
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
}

std::unique_ptr<QTextLayout> laidOut(const QString &text, const QFont &font, int alignment, double width,
                                     bool keepGlyphs)
{
    auto layout = std::make_unique<QTextLayout>(text, font, &printReferenceDevice());
    layOut(*layout, alignment, width, keepGlyphs);
    return layout;
}

double heightOf(const QTextLayout &layout)
{
    double height = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        height += layout.lineAt(i).height();
    return height;
}

} // namespace

// `font` keeps the font as the caller gave it, because isLayoutOf() compares with that one; only
// the layout uses the device font. The lines and the height are still missing here and are filled
// in by measured().
PrintTextLayout::PrintTextLayout(const QString &cellText, const QFont &cellFont, int cellAlignment, double cellWidth,
                                 const QFont &deviceFont)
    : text(cellText), font(cellFont), alignment(cellAlignment), width(cellWidth), thread(QThread::currentThread()),
      layout(cellText, deviceFont, &printReferenceDevice())
{
}

template<typename Value, qsizetype Size> Value *PrintTextLayouts::Generations<Value, Size>::find(const Key &key)
{
    if (auto it = young.find(key); it != young.end())
        return &it.value();
    auto it = old.find(key);
    if (it == old.end())
        return nullptr;
    // Taken out and erased before insert(), which may replace the whole old generation and would
    // leave `it` dangling.
    Value value = std::move(it.value());
    old.erase(it);
    return &insert(key, std::move(value));
}

template<typename Value, qsizetype Size>
Value &PrintTextLayouts::Generations<Value, Size>::insert(const Key &key, Value value)
{
    // Rotation happens only when young is full, so a store holds at most twice Size: 64 gives up
    // to 128 entries. A key may then be in both generations; find() looks in young first, so the
    // newer value wins.
    if (young.size() >= Size) {
        old = std::move(young);
        young = QHash<Key, Value>();
    }
    // Filled to its size again and again: grown once, not step by step.
    if (young.isEmpty())
        young.reserve(Size);
    return young.insert(key, std::move(value)).value();
}

namespace {
thread_local bool t_dropRegistered = false;
} // namespace

PrintTextLayouts &PrintTextLayouts::forThisThread()
{
    thread_local PrintTextLayouts layouts;
    // The main thread's layouts hold font engines: they go with the
    // application, not after it.
    if (!t_dropRegistered && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // Set before registering and reset only after the clearing, so the forThisThread() call
        // inside the routine does not register again, while a later application object can.
        t_dropRegistered = true;
        qAddPostRoutine([] {
            forThisThread().m_fonts.clear();
            t_dropRegistered = false;
        });
    }
    return layouts;
}

PrintTextLayouts::FontEntry &PrintTextLayouts::entryFor(const QFont &font)
{
    for (const auto &entry : m_fonts) {
        if (entry->font == font)
            return *entry;
    }
    // All fonts go at once when a 33rd arrives, and with them every entry reference given out
    // before. Callers here therefore fetch the entry once per call. The unique_ptr keeps an entry
    // in place while the vector grows.
    if (m_fonts.size() >= kMaximumFonts)
        m_fonts.clear();
    auto entry = std::make_unique<FontEntry>();
    entry->font = font;
    entry->deviceFont = QFont(font, &printReferenceDevice());
    entry->emptyLineHeight = QFontMetricsF(entry->deviceFont, &printReferenceDevice()).height();
    m_fonts.push_back(std::move(entry));
    return *m_fonts.back();
}

const QFont &PrintTextLayouts::deviceFont(const QFont &font) { return entryFor(font).deviceFont; }

double PrintTextLayouts::height(const QString &text, const QFont &font, int alignment, double width)
{
    FontEntry &entry = entryFor(font);
    const Key key{text, alignment, width};
    if (const double *height = entry.heights.find(key))
        return *height;
    // An expired reference counts as a miss: lock() gives null once the last cell has let go.
    if (const std::weak_ptr<const PrintTextLayout> *kept = entry.kept.find(key)) {
        if (const std::shared_ptr<const PrintTextLayout> layout = kept->lock())
            return layout->height;
    }
    double lines = 0;
    if (const std::shared_ptr<QTextLayout> *layout = entry.layouts.find(key))
        lines = heightOf(**layout);
    else
        lines = heightOf(*laidOut(text, entry.deviceFont, alignment, width, false));
    return entry.heights.insert(key, std::max(lines, entry.emptyLineHeight));
}

std::shared_ptr<const PrintTextLayout> PrintTextLayouts::measured(const QString &text, const QFont &font, int alignment,
                                                                  double width)
{
    FontEntry &entry = entryFor(font);
    const Key key{text, alignment, width};
    if (const std::weak_ptr<const PrintTextLayout> *kept = entry.kept.find(key)) {
        if (std::shared_ptr<const PrintTextLayout> layout = kept->lock())
            return layout;
    }
    // The cache's weak reference keeps only the object's own bytes once the
    // last cell lets go; the glyphs go with the layout.
    auto made = std::make_shared<PrintTextLayout>(text, font, alignment, width, entry.deviceFont);
    layOut(made->layout, alignment, width, true);
    made->height = std::max(heightOf(made->layout), entry.emptyLineHeight);
    // Stored weakly, so the returned pointer is what keeps the layout alive. This also replaces an
    // expired reference under the same key.
    entry.kept.insert(key, made);
    return made;
}

const QTextLayout &PrintTextLayouts::layout(const QString &text, const QFont &font, int alignment, double width)
{
    FontEntry &entry = entryFor(font);
    const Key key{text, alignment, width};
    if (const std::shared_ptr<QTextLayout> *layout = entry.layouts.find(key))
        return **layout;
    return *entry.layouts.insert(key, laidOut(text, entry.deviceFont, alignment, width, true));
}

} // namespace kelvara

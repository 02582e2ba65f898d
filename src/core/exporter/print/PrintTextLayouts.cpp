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

std::unique_ptr<QTextLayout> laidOut(const QString &text, const QFont &font, int alignment, double width,
                                     bool keepGlyphs)
{
    auto layout = std::make_unique<QTextLayout>(text, font, &printReferenceDevice());
    layout->setTextOption(printTextOption(alignment));
    layout->setCacheEnabled(keepGlyphs);
    double height = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout->endLayout();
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

template<typename Value, qsizetype Size> Value *PrintTextLayouts::Generations<Value, Size>::find(const Key &key)
{
    if (auto it = young.find(key); it != young.end())
        return &it.value();
    auto it = old.find(key);
    if (it == old.end())
        return nullptr;
    Value value = std::move(it.value());
    old.erase(it);
    return &insert(key, std::move(value));
}

template<typename Value, qsizetype Size>
Value &PrintTextLayouts::Generations<Value, Size>::insert(const Key &key, Value value)
{
    if (young.size() >= Size) {
        old = std::move(young);
        young = QHash<Key, Value>();
    }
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
    double lines = 0;
    if (const std::shared_ptr<QTextLayout> *layout = entry.layouts.find(key))
        lines = heightOf(**layout);
    else
        lines = heightOf(*laidOut(text, entry.deviceFont, alignment, width, false));
    return entry.heights.insert(key, std::max(lines, entry.emptyLineHeight));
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

/*
 * Draws clickable help labels and the form rows and sections built around them. AppHelpLabel and
 * AppHelpSection each hand a text and an address to a HelpLink, which keeps both, renders itself
 * as rich text and opens the address on a click. Hover and palette events change what the link
 * looks like, and they all go through draw().
 */
#include "gui/settings/library/AppHelp.h"

#include "core/foundation/environment/AppWebsite.h"
#include "gui/settings/SettingsBlocks.h"
#include "gui/ui/LinkOpener.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace kelvara {

HelpLink::HelpLink(const QString &text, const QString &url, bool showsSymbol, bool reactsToHover, bool semibold,
                   QWidget *parent)
    : QLabel(parent), m_text(text), m_url(url), m_showsSymbol(showsSymbol), m_reactsToHover(reactsToHover)
{
    setTextFormat(Qt::RichText);
    setCursor(Qt::PointingHandCursor);
    setToolTip(url);
    setAccessibleName(text);
    if (semibold) {
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        setFont(font);
    }
    draw();
}

// Rebuilds the whole HTML from the current state, so code that changes m_hovering has to call it
// afterwards. The text is escaped because the label is in rich text mode, where a "<" or "&" would
// be read as markup.
void HelpLink::draw()
{
    const QColor color = m_hovering ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
    QString html = QStringLiteral("<span style=\"color:%1\">%2</span>").arg(color.name(), m_text.toHtmlEscaped());
    if (m_showsSymbol) {
        QColor symbol = color;
        symbol.setAlphaF(m_hovering ? 1.0 : 0.25);
        // HexArgb keeps the alpha in the colour string; the default name() format would drop it
        // and draw the symbol at full strength.
        html += QStringLiteral("&nbsp;<span style=\"color:%1\"><b>?</b></span>").arg(symbol.name(QColor::HexArgb));
    }
    setText(html);
}

void HelpLink::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    if (!m_reactsToHover)
        return;
    m_hovering = true;
    draw();
}

void HelpLink::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    if (!m_hovering)
        return;
    m_hovering = false;
    draw();
}

void HelpLink::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Releasing outside the label opens nothing, so a press can be cancelled by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openURLString(m_url);
}

// The colours are written into the HTML as fixed values, so a palette change does not reach them
// without a redraw.
void HelpLink::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        draw();
}

AppHelpLabel::AppHelpLabel(const QString &label, const QString &anchor, QWidget *content, QWidget *parent)
    : QWidget(parent), m_link(new HelpLink(label, helpURL(anchor), true, true, false, this)), m_content(content)
{
    setMinimumHeight(34);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_link->setBuddy(content);
    layout->addWidget(m_link, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    content->setParent(this);
    // A name the caller has already set on the control is kept.
    if (content->accessibleName().isEmpty())
        content->setAccessibleName(label);
    layout->addWidget(content, 0, Qt::AlignVCenter);
}

AppHelpSection::AppHelpSection(const QString &label, const QString &url, bool hasSection, QWidget *parent)
    : QWidget(parent), m_header(new HelpLink(label, url, hasSection, hasSection, true, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    m_header->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(m_header, 0, Qt::AlignLeft);
    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    layout->addWidget(SettingsBlocks::makeGroup(QString(), nullptr, rows, QString()));
}

void AppHelpSection::addRow(QWidget *row)
{
    // The divider goes in before each row but the first: three rows give row, line, row, line,
    // row, a count of 5.
    if (m_rows->count() > 0)
        m_rows->addWidget(SettingsBlocks::makeDivider());
    m_rows->addWidget(row);
}

AppHelpSection *helpSectionAround(const QString &label, const QString &anchor, QWidget *content)
{
    auto *section = new AppHelpSection(label, helpURL(anchor), true);
    section->addRow(content);
    return section;
}

} // namespace kelvara

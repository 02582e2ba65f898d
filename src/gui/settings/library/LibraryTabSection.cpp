/*
 * Builds one header label and one box and returns them in a new widget without a parent, which the
 * caller must put into a layout or delete.
 */
#include "gui/settings/library/LibraryTabSection.h"

#include "core/foundation/environment/AppWebsite.h"
#include "gui/settings/SettingsBlocks.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace kelvara {

QWidget *makeLibraryTabSection(const QString &header, const QString &anchor, QWidget *content)
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    // The label is rich text, so both parts are escaped: a header "A & B" goes in as "A &amp; B",
    // and characters in the address cannot end the href attribute early.
    auto *title = new QLabel(QStringLiteral("<b>%1</b>&nbsp;&nbsp;<a href=\"%2\">?</a>")
                                 .arg(header.toHtmlEscaped(), helpURL(anchor).toHtmlEscaped()));
    title->setObjectName(QStringLiteral("sectionHeader"));
    title->setTextFormat(Qt::RichText);
    title->setOpenExternalLinks(true);
    title->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(title);
    layout->addWidget(SettingsBlocks::makeGroup(QString(), nullptr, content, QString()));
    return section;
}

} // namespace kelvara

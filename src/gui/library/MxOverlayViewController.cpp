/*
 * Builds the loading screen and keeps its progress and message in step with a load status that it
 * refers to but does not own. Both of the status's signals lead to refresh(), which reads the
 * current values anew, so the order of the signals does not matter.
 */
#include "gui/library/MxOverlayViewController.h"

#include "core/foundation/text/Localization.h"
#include "core/library/MxLoadingStatus.h"
#include "core/foundation/environment/AppWebsite.h"
#include "gui/library/MxLoadingIndicator.h"
#include "gui/ui/LinkOpener.h"
#include "gui/ui/TextStyles.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvara {

MxOverlayView::MxOverlayView(MxLoadingStatus &status, QUrl faqLoadUrl, QWidget *parent)
    : QWidget(parent), m_status(status), m_faqLoadUrl(std::move(faqLoadUrl))
{
    auto *title = makeLabel(lc(QStringLiteral("overlay.loading.title")), TextStyle::title, false, this);
    m_indicator = new MxLoadingIndicator(this);
    m_message = makeLabel(QString(), TextStyle::title3, true, this);
    // Both texts go in with one arg() call, as a second call could take an encoded part of the
    // address such as %20 for a place marker. Escaping keeps characters like & and quotes from
    // breaking the markup.
    m_link = makeLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(m_faqLoadUrl.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                  lc(QStringLiteral("overlay.loading.moreInfo")).toHtmlEscaped()),
                         TextStyle::body, false, this);
    m_link->setTextFormat(Qt::RichText);
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open links by itself; the stored address is opened, not the text that the
    // signal carries.
    connect(m_link, &QLabel::linkActivated, this, [this] { openURLString(m_faqLoadUrl.toString()); });
    for (QLabel *label : {title, m_message, m_link})
        label->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(m_indicator, 0, Qt::AlignHCenter);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(m_link, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(&m_status, &MxLoadingStatus::messageChanged, this, &MxOverlayView::refresh);
    connect(&m_status, &MxLoadingStatus::progressChanged, this, &MxOverlayView::refresh);
    // Shows what the status already holds, since the signals report only later changes.
    refresh();
}

void MxOverlayView::refresh()
{
    m_indicator->setProgress(m_status.progress());
    m_message->setText(m_status.message());
}

QWidget *MxOverlayViewController::loadView()
{
    return new MxOverlayView(MxLoadingStatus::shared(), QUrl(helpURL(QStringLiteral("faqload"))));
}

} // namespace kelvara

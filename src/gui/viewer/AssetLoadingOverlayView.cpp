/*
 * A translucent cover whose look follows from a single number. The constructor builds one centred
 * column of spinner, symbol, text and retry button, and setState() then only shows or hides these
 * parts and changes the text. The retry callback arrives with each state and replaces the one
 * before it, so a click runs the latest one given.
 */
#include "gui/viewer/AssetLoadingOverlayView.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/ProgressSpinner.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kelvara {

AssetLoadingOverlayView::AssetLoadingOverlayView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addStretch();
    m_spinner = new ProgressSpinner(1.5, this);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_symbol = new QLabel(this);
    m_symbol->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_text = new QLabel(this);
    QFont headline = m_text->font();
    headline.setBold(true);
    m_text->setFont(headline);
    m_text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_text, 0, Qt::AlignHCenter);
    m_retry = new QPushButton(Localization::shared().lc(QStringLiteral("asset.retry")), this);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });
    // Must come last, since setState() uses all four child widgets; state 0 starts with every one
    // of them hidden.
    setState(0, {});
}

void AssetLoadingOverlayView::setState(int state, std::function<void()> onRetry)
{
    m_state = state;
    m_onRetry = std::move(onRetry);
    const Localization &texts = Localization::shared();
    m_spinner->setVisible(state == 1);
    m_symbol->setVisible(state == 2);
    // Tests the member, because the parameter was moved from above. A failure without a callback
    // shows the symbol and text but no button.
    m_retry->setVisible(state == 2 && m_onRetry);
    m_text->setVisible(state == 1 || state == 2);
    m_text->setText(state == 1   ? texts.lc(QStringLiteral("asset.loading"))
                    : state == 2 ? texts.lc(QStringLiteral("asset.failed"))
                                 : QString());
    m_text->adjustSize();
    // Lays the column out at once instead of waiting for the posted layout request.
    layout()->activate();
    update();
}

void AssetLoadingOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor background = palette().color(QPalette::Window);
    background.setAlphaF(0.9f);
    painter.fillRect(rect(), background);
}

} // namespace kelvara

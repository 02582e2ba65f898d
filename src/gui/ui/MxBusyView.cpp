/*
 * Lays out the widgets of the busy panel once and then fills them from a shared state object. The
 * constructor connects the state's change signal to refresh(), which rereads the whole state each
 * time. Clicks travel the other way: the button only calls the state's pressCancel(), and the view
 * changes when the state reports it.
 */
#include "gui/ui/MxBusyView.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/MxBusyHUD.h"
#include "gui/ui/ProgressSpinner.h"
#include "gui/ui/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace kelvara {

MxBusyView::MxBusyView(MxBusyState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);

    m_title = makeLabel(QString(), TextStyle::headline, false, this);
    m_detail = makeLabel(QString(), TextStyle::subheadline, true, this);
    m_title->setWordWrap(true);
    m_detail->setWordWrap(true);
    m_bar = new QProgressBar(this);
    // A thousand steps let the bar move by tenths of a percent.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(220);
    m_cancel = new QPushButton(this);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_state.pressCancel(); });

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    texts->addWidget(m_bar);
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    column->addLayout(texts);
    column->addWidget(m_cancel, 0, Qt::AlignLeading);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(16);
    row->addWidget(new ProgressSpinner(1.0, this), 0, Qt::AlignVCenter);
    row->addLayout(column, 1);

    connect(&m_state, &MxBusyState::changed, this, &MxBusyView::refresh);
    // changed() reports only later changes, so the content the state already holds is read here.
    refresh();
}

void MxBusyView::refresh()
{
    m_title->setText(m_state.title());
    const std::optional<QString> &detail = m_state.detail();
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail && !detail->isEmpty());
    const std::optional<double> fraction = m_state.fraction();
    m_bar->setVisible(fraction.has_value());
    // Without a fraction the hidden bar keeps its old value. A fraction of 0.3337 becomes 333.7
    // and is set as 334; 1.2 is held to 1.0 and set as 1000.
    if (fraction)
        m_bar->setValue(qRound(std::clamp(*fraction, 0.0, 1.0) * 1000));
    m_cancel->setVisible(m_state.showCancel());
    m_cancel->setText(lc(m_state.cancelling() ? QStringLiteral("busy.cancelling") : QStringLiteral("Cancel")));
    m_cancel->setEnabled(!m_state.cancelling());
}

void MxBusyView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.96f);
    painter.setBrush(material);
    // Only the rounded shape is filled; the corners outside it stay unpainted.
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
}

} // namespace kelvara

/*
 * Draws load progress as either a spinner or a bar with a percentage; setProgress() switches
 * between the two and fills the bar and its text. The percentage is formatted by ICU, so that
 * sign, spacing and digits follow the locale.
 */
#include "gui/library/MxLoadingIndicator.h"

#include "gui/ui/ProgressSpinner.h"
#include "gui/ui/TextStyles.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace kelvara {

QString percentText(double fraction, const QLocale &locale)
{
    // ICU calls do nothing when handed a failed status, so it has to start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(icu::Locale(locale.name().toLatin1().constData()), status));
    // Without an ICU format the text is put together by hand: 0.5 becomes 50 followed by the
    // locale's percent sign.
    if (U_FAILURE(status) || !format)
        return locale.toString(qRound(fraction * 100)) + locale.percent();
    format->setMaximumFractionDigits(0);
    icu::UnicodeString text;
    format->format(fraction, text);
    // Both sides hold UTF-16 units, and QString copies them before the ICU string goes.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

MxLoadingIndicator::MxLoadingIndicator(QWidget *parent) : QWidget(parent)
{
    m_spinner = new ProgressSpinner(1.5, this);
    m_determinate = new QWidget(this);
    m_bar = new QProgressBar(m_determinate);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(280);
    // Qt 6.4 cannot ask the font for digits of equal width (no font features).
    m_percent = makeLabel(QString(), TextStyle::body, true, m_determinate);
    m_percent->setAlignment(Qt::AlignCenter);
    auto *determinate = new QVBoxLayout(m_determinate);
    determinate->setContentsMargins(0, 0, 0, 0);
    determinate->setSpacing(8);
    determinate->addWidget(m_bar, 0, Qt::AlignHCenter);
    determinate->addWidget(m_percent, 0, Qt::AlignHCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    layout->addWidget(m_determinate, 0, Qt::AlignCenter);
    setProgress(std::nullopt);
}

void MxLoadingIndicator::setProgress(std::optional<double> progress)
{
    m_progress = progress;
    m_spinner->setVisible(!progress);
    m_determinate->setVisible(progress.has_value());
    if (!progress)
        return;
    // The bar counts in thousandths: 0.3456 becomes 345.6 and is rounded to 346. The clamp keeps
    // the value within the range, outside which QProgressBar would ignore it.
    m_bar->setValue(qRound(std::clamp(*progress, 0.0, 1.0) * 1000));
    m_percent->setText(percentText(*progress));
}

} // namespace kelvara

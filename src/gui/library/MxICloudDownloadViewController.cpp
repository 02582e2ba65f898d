/*
 * Shows the wait for a package's missing files and lets the user give it up. The wait's signals
 * write their numbers into a progress object, whose changed() signal makes the view redraw, so
 * view and wait never meet directly. A cancel runs the other way, from the button or Escape
 * through the controller to the wait. Set onComplete and onCancel before startDownload(), as a
 * handler that is unset when the wait ends is skipped.
 */
#include "gui/library/MxICloudDownloadViewController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "gui/ui/ProgressSpinner.h"
#include "gui/ui/TextStyles.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace kelvara {

// --- MxICloudDownloadProgress ------------------------------------------------------

void MxICloudDownloadProgress::setTotalFiles(int total)
{
    // A total above 0 is what turns the view from the spinner to the bar.
    m_totalFiles = total;
    Q_EMIT changed();
}

void MxICloudDownloadProgress::setDownloadedFiles(int downloaded)
{
    m_downloadedFiles = downloaded;
    Q_EMIT changed();
}

void MxICloudDownloadProgress::markCancelled()
{
    m_cancelled = true;
    Q_EMIT changed();
}

// --- MxICloudDownloadView ------------------------------------------------------------

MxICloudDownloadView::MxICloudDownloadView(MxICloudDownloadProgress &progress, std::function<void()> cancelAction,
                                           QWidget *parent)
    : QWidget(parent), m_progress(progress), m_cancelAction(std::move(cancelAction))
{
    auto *title = makeLabel(lc(QStringLiteral("icloud.download.title")), TextStyle::title, false, this);
    auto *message = makeLabel(lc(QStringLiteral("icloud.download.message")), TextStyle::body, true, this);
    for (QLabel *label : {title, message})
        label->setAlignment(Qt::AlignCenter);
    wrapLabel(message, 300);

    auto *scanning = new QWidget(this);
    auto *scanningLayout = new QVBoxLayout(scanning);
    scanningLayout->setContentsMargins(0, 0, 0, 0);
    scanningLayout->setSpacing(8);
    scanningLayout->addWidget(new ProgressSpinner(1.2, scanning), 0, Qt::AlignHCenter);
    scanningLayout->addWidget(makeLabel(lc(QStringLiteral("icloud.download.scanning")), TextStyle::caption, true,
                                          scanning),
                              0, Qt::AlignHCenter);
    auto *downloading = new QWidget(this);
    m_bar = new QProgressBar(downloading);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(280);
    m_progressText = makeLabel(QString(), TextStyle::caption, true, downloading);
    auto *downloadingLayout = new QVBoxLayout(downloading);
    downloadingLayout->setContentsMargins(0, 0, 0, 0);
    downloadingLayout->setSpacing(8);
    downloadingLayout->addWidget(m_bar, 0, Qt::AlignHCenter);
    downloadingLayout->addWidget(m_progressText, 0, Qt::AlignHCenter);
    // Made without a parent because addLayout() below adopts it. The order of the pages gives them
    // the indexes 0 (scanning) and 1 (bar) that refresh() and showsScanning() rely on.
    m_progressPages = new QStackedLayout;
    m_progressPages->addWidget(scanning);
    m_progressPages->addWidget(downloading);

    m_cancel = new QPushButton(lc(QStringLiteral("icloud.download.cancel")), this);
    const auto cancel = [this] {
        if (m_cancelAction)
            m_cancelAction();
    };
    connect(m_cancel, &QPushButton::clicked, this, cancel);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works wherever the focus is in the window, not just on the button.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, cancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    layout->addStretch(1);
    layout->addWidget(makeSymbolLabel(QStringLiteral("icloud.and.arrow.down"), 48,
                                        palette().color(QPalette::Highlight), this),
                      0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(message, 0, Qt::AlignHCenter);
    layout->addLayout(m_progressPages);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(&m_progress, &MxICloudDownloadProgress::changed, this, &MxICloudDownloadView::refresh);
    // The progress may already hold numbers, and changed() reports only later ones.
    refresh();
}

bool MxICloudDownloadView::showsScanning() const
{
    return m_progressPages->currentIndex() == 0;
}

void MxICloudDownloadView::refresh()
{
    const int total = m_progress.totalFiles();
    m_progressPages->setCurrentIndex(total <= 0 ? 0 : 1);
    // A range of 0 to 0 would turn the bar into Qt's busy indicator, so it stays untouched until
    // there is a total.
    if (total <= 0)
        return;
    m_bar->setRange(0, total);
    // QProgressBar ignores a value outside its range, so the count is capped: 3 of 8 gives 3,
    // while 9 of 8 gives 8 and a full bar.
    m_bar->setValue(std::min(m_progress.downloadedFiles(), total));
    m_progressText->setText(lcc(QStringLiteral("icloud.download.progress"), {m_progress.downloadedFiles(), total}));
}

// --- MxICloudDownloadViewController --------------------------------------------------

namespace {

// Replaces the caller's excluded names rather than adding to them; the other settings pass through
// unchanged.
PackageFilesWait::Settings withoutAssets(PackageFilesWait::Settings settings)
{
    settings.excludedDirectories = {QStringLiteral("assets")};
    return settings;
}

} // namespace

MxICloudDownloadViewController::MxICloudDownloadViewController(PackageFilesWait::Settings settings, QObject *parent)
    : MxViewControllerBase(parent), m_wait(withoutAssets(std::move(settings)))
{
    connect(&m_wait, &PackageFilesWait::scanned, this, [this](int total) { m_progress.setTotalFiles(total); });
    // Only the count of arrived files is used here; the total is taken from scanned().
    connect(&m_wait, &PackageFilesWait::progressed, this,
            [this](int downloaded, int) { m_progress.setDownloadedFiles(downloaded); });
    connect(&m_wait, &PackageFilesWait::finished, this, &MxICloudDownloadViewController::downloadFinished);
}

MxICloudDownloadViewController::~MxICloudDownloadViewController() = default; // the wait cancels its download

QWidget *MxICloudDownloadViewController::loadView()
{
    // The view reaches its controller through a guarded pointer, so a press of the button after
    // the controller has gone does nothing.
    return new MxICloudDownloadView(m_progress, [controller = QPointer<MxICloudDownloadViewController>(this)] {
        if (controller)
            controller->cancelDownload();
    });
}

void MxICloudDownloadViewController::startDownload(const QUrl &packageURL)
{
    m_wait.start(packageURL.toLocalFile());
}

// An outcome that arrives after a cancel calls neither handler, since cancelDownload() runs
// onCancel itself; an error is still logged.
void MxICloudDownloadViewController::downloadFinished(const Result<void> &outcome)
{
    if (outcome) {
        if (!m_progress.isCancelled() && onComplete)
            onComplete();
        return;
    }
    log.error(QStringLiteral("#icloud Download failed: ") + outcome.error().message);
    if (!m_progress.isCancelled() && onCancel)
        onCancel();
}

void MxICloudDownloadViewController::cancelDownload()
{
    log.userNote(QStringLiteral("Sync folder download cancelled by user"));
    log.info(QStringLiteral("#icloud Download cancelled by user"));
    // Marked before the wait is cancelled: should cancel() report an end at once,
    // downloadFinished() finds the flag set and does not run onCancel a second time.
    m_progress.markCancelled();
    m_wait.cancel();
    if (onCancel)
        onCancel();
}

} // namespace kelvara

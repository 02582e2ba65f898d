/*
 * Owns the window around the support form and runs the screenshot that the form can attach. show()
 * closes the held window before it builds the next, so the presenter holds at most one. close()
 * forgets the window at once but leaves its deletion to the event loop. The screenshot is
 * independent of the presenter: it hides the application's windows, starts the tool, and in the
 * callback restores the windows, reads the picture and delivers it.
 */
#include "gui/support/SupportFormPresenter.h"

#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/support/InteractiveScreenshot.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QVBoxLayout>

#include <cerrno>

namespace kelvara {
namespace {

// More than any screen's picture; a bigger file is not read.
constexpr qint64 kMaxScreenshotBytes = 256 * 1024 * 1024;

} // namespace

SupportFormPresenter::SupportFormPresenter(SupportFormView::Environment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
}

SupportFormPresenter::~SupportFormPresenter()
{
    // The window has no parent that would delete it. If it is already gone the QPointer is null,
    // and deleting null does nothing.
    delete m_window;
}

void SupportFormPresenter::show(const SupportFormConfig &config)
{
    close();
    auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                            | Qt::WindowMaximizeButtonHint);
    window->setObjectName(QStringLiteral("supportFormWindow"));
    window->setWindowTitle(lc(QStringLiteral("support.form.title")));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The form can outlive the presenter's hold on it while its deletion is still queued, so the
    // callback checks through a QPointer that the presenter exists.
    layout->addWidget(new SupportFormView(config, [self = QPointer<SupportFormPresenter>(this)] {
        if (self)
            self->close();
    }, m_environment));
    window->setMinimumSize(440, 400);
    window->resize(520, 560);
    // Centring needs the final size, so it comes after resize(). On a free area of 1920 x 1080 at
    // the origin the centres are (959, 539) and (259, 279), which puts the window at (700, 260).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    m_window = window;
    window->show();
    window->raise();
    window->activateWindow();
}

bool SupportFormPresenter::isBeingWrittenIn() const
{
    const SupportFormView *view = form();
    // A window closed with its close button still holds its form, but it is not visible and so
    // does not count as being written in.
    return m_window && m_window->isVisible() && view && view->hasUserInput();
}

bool SupportFormPresenter::showUnlessWritingIn(const SupportFormConfig &config)
{
    if (!isBeingWrittenIn()) {
        show(config);
        return true;
    }
    // m_window is set here, because isBeingWrittenIn() has just found it visible.
    m_window->raise();
    m_window->activateWindow();
    return false;
}

void SupportFormPresenter::close()
{
    if (!m_window)
        return;
    m_window->close();
    // The form's own buttons call this: the window goes once their click is over.
    m_window->deleteLater();
    // Cleared right away, so window() and form() return null while the old window waits for
    // deletion, and a second close() does nothing.
    m_window = nullptr;
}

SupportFormView *SupportFormPresenter::form() const
{
    return m_window ? m_window->findChild<SupportFormView *>() : nullptr;
}

void SupportFormPresenter::screenshotAttachments(QObject *context, SupportAttachmentAction::Deliver deliver,
                                                 const ScreenshotOptions &options)
{
    const auto failed = [](const QString &message) {
        log.warning(QStringLiteral("Screenshot capture failed: ") + message);
    };
    const Result<QString> target = PrivateTemporaryFolder::shared().newFilePath(QStringLiteral("screenshot-"),
                                                                               QStringLiteral(".png"));
    if (!target) {
        failed(target.error().message);
        // An empty list is delivered even on failure, since the form enables its button again only
        // when something arrives. No window has been hidden yet at this point.
        deliver({});
        return;
    }

    // Remembered before the hiding starts, which takes the active state away.
    const QPointer<QWidget> active = QApplication::activeWindow();
    // Windows may be destroyed while the tool runs, hence the guarded pointers.
    QList<QPointer<QWidget>> hidden;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Only windows that were visible are noted, so those hidden before stay hidden afterwards.
        if (window->isVisible()) {
            hidden.append(window);
            window->hide();
        }
    }
    // The tool's run outlives the form if need be, so the windows always come back.
    auto *run = new QObject(QCoreApplication::instance());
    const QPointer<QObject> receiver(context);
    const QString path = target.value();
    InteractiveScreenshot::capture(
        path, run,
        [run, hidden, active, receiver, deliver = std::move(deliver), path, failed](const Result<void> &captured) {
            run->deleteLater();
            for (const QPointer<QWidget> &window : hidden) {
                if (window)
                    window->show();
            }
            if (active) {
                active->raise();
                active->activateWindow();
            }
            QList<SupportAttachment> shots;
            // Three outcomes deliver nothing: a failed run and an unreadable file, both logged,
            // and a missing or empty file, which passes silently.
            if (!captured) {
                failed(captured.error().message);
            } else if (const Result<QByteArray> data = readRegularFile(path, kMaxScreenshotBytes); data) {
                if (!data.value().isEmpty())
                    shots.append(SupportAttachment::make(
                        QStringLiteral("screenshot-%1.png").arg(QDateTime::currentSecsSinceEpoch()), data.value(),
                        QStringLiteral("image/png")));
            } else if (data.error().code != ENOENT) { // none when the user cancelled
                failed(data.error().message);
            }
            // Removed whatever the outcome; the picture, if there is one, is already in memory.
            QFile::remove(path);
            if (receiver)
                deliver(shots);
        },
        options.deadline, options.tools);
}

// The action uses the default tools and deadline, and captures no presenter, so it works without
// one.
SupportAttachmentAction SupportFormPresenter::screenshotAction()
{
    return SupportAttachmentAction::makeAsync(lc(QStringLiteral("support.form.attachScreenshot")),
                                              QStringLiteral("camera"),
                                              [](QObject *context, SupportAttachmentAction::Deliver deliver) {
                                                  screenshotAttachments(context, std::move(deliver));
                                              });
}

} // namespace kelvara

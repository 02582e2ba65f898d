#include "gui/support/SupportFormPresenter.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/support/InteractiveScreenshot.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QVBoxLayout>

namespace kelvara {

SupportFormPresenter::SupportFormPresenter(SupportFormView::Environment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
}

SupportFormPresenter::~SupportFormPresenter()
{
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
    layout->addWidget(new SupportFormView(config, [self = QPointer<SupportFormPresenter>(this)] {
        if (self)
            self->close();
    }, m_environment));
    window->setMinimumSize(440, 400);
    window->resize(520, 560);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    m_window = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void SupportFormPresenter::close()
{
    if (!m_window)
        return;
    m_window->close();
    // The form's own buttons call this: the window goes once their click is over.
    m_window->deleteLater();
    m_window = nullptr;
}

SupportFormView *SupportFormPresenter::form() const
{
    return m_window ? m_window->findChild<SupportFormView *>() : nullptr;
}

QList<SupportAttachment> SupportFormPresenter::screenshotAttachments()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/SupportForm");
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/screenshot.png");
    QFile::remove(target);

    const QPointer<QWidget> active = QApplication::activeWindow();
    QList<QPointer<QWidget>> hidden;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            hidden.append(window);
            window->hide();
        }
    }
    const Result<void> captured = InteractiveScreenshot::capture(target);
    for (const QPointer<QWidget> &window : std::as_const(hidden)) {
        if (window)
            window->show();
    }
    if (active) {
        active->raise();
        active->activateWindow();
    }
    if (!captured) {
        log.warning(QStringLiteral("Screenshot capture failed: ") + captured.error().message);
        return {};
    }
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return {};
    return {SupportAttachment::make(
        QStringLiteral("screenshot-%1.png").arg(QDateTime::currentSecsSinceEpoch()), data, QStringLiteral("image/png"))};
}

SupportAttachmentAction SupportFormPresenter::screenshotAction()
{
    return SupportAttachmentAction::make(lc(QStringLiteral("support.form.attachScreenshot")), QStringLiteral("camera"),
                                         &SupportFormPresenter::screenshotAttachments);
}

} // namespace kelvara

/*
 * Turns application palette events into appearance callbacks in two timed steps: a zero-delay
 * check once the event is delivered, then the delayed handler call.
 */
#include "gui/ui/MxAppearanceObserver.h"

#include "gui/ui/MxSystemColors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace kelvara {

// Seeding the last value here makes the first palette change count only if it really flips the
// appearance.
MxAppearanceObserver::MxAppearanceObserver(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_lastIsDark(isDarkAppearance())
{
    QCoreApplication::instance()->installEventFilter(this);
}

MxAppearanceObserver::~MxAppearanceObserver()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool MxAppearanceObserver::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application sees events of other objects too, so only those addressed to the
    // application itself count.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        // The palette is complete only once the change has been delivered.
        QTimer::singleShot(0, this, &MxAppearanceObserver::checkAppearance);
    }
    return QObject::eventFilter(watched, event);
}

void MxAppearanceObserver::checkAppearance()
{
    const bool isDark = isDarkAppearance();
    if (m_lastIsDark == isDark)
        return;
    m_lastIsDark = isDark;
    QTimer::singleShot(kHandlerDelay, this, [this, isDark] {
        if (m_handler)
            m_handler(isDark, MxSystemColors::currentColorsDict());
    });
}

} // namespace kelvara

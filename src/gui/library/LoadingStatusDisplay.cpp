/*
 * Keeps the latest load message and progress in one shared object and signals each setStatus()
 * call, even one that repeats the old values.
 */
#include "gui/library/LoadingStatusDisplay.h"

#include "core/foundation/text/Localization.h"

namespace kelvara {

LoadingStatusDisplay &LoadingStatusDisplay::shared()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static LoadingStatusDisplay *const display = new LoadingStatusDisplay;
    return *display;
}

LoadingStatusDisplay::LoadingStatusDisplay() : m_message(lc(QStringLiteral("overlay.loading"))) {}

void LoadingStatusDisplay::setStatus(const QString &message, std::optional<double> progress)
{
    m_message = message;
    m_progress = progress;
    Q_EMIT changed();
}

} // namespace kelvara

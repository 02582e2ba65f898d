/*
 * Runs delayed scanner actions on Qt's event loop; the one instance that standard() hands out
 * holds no state, so its callers can share it.
 */
#include "core/scanner/ScanScheduler.h"

#include <QTimer>

namespace kelvara {

namespace {

class TimerScheduler final : public ScanScheduler
{
public:
    void runAfter(std::chrono::milliseconds delay, QObject *context, Action action) override
    {
        QTimer::singleShot(delay, context, std::move(action));
    }
};

} // namespace

std::shared_ptr<ScanScheduler> ScanScheduler::standard()
{
    static const std::shared_ptr<ScanScheduler> scheduler = std::make_shared<TimerScheduler>();
    return scheduler;
}

} // namespace kelvara

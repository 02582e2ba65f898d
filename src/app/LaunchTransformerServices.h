#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"

#include <QDateTime>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace kelvara {

struct ValueTransformerServices;

// What the value transformers ask of the running program
// (ValueTransformerServices): the clock, the current library's currency and
// its month-first date order ("sFeatureDateFormatMDY"), the receipt
// parsers' currency and date finders, the IBAN check. install() makes them
// the shared ones.
//
// Transformers run on any thread, so every answer is thread-safe: the
// currency comes from the library's workspace (which locks), the date
// order from a copy that the main thread refreshes whenever records were
// saved or a library finished loading.
//
// One per program, made and destroyed on the main thread.
class LaunchTransformerServices : public QObject
{
    Q_OBJECT

public:
    // `now` empty: the system clock.
    explicit LaunchTransformerServices(std::function<QDateTime()> now = {}, QObject *parent = nullptr);
    ~LaunchTransformerServices() override;

    // The services this object answers; they read its date order copy, so
    // they must not outlive it.
    std::shared_ptr<const ValueTransformerServices> services() const { return m_services; }
    // Installs services() as the shared ones (ValueTransformerServices::setShared()).
    void install();
    // Reads the current library's date order again (main thread).
    void refresh();

private:
    std::shared_ptr<std::atomic<bool>> m_monthFirst = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<const ValueTransformerServices> m_services;
    MxNotificationObserver m_observers{QStringLiteral("transformerServices")};
    bool m_installed = false;
};

} // namespace kelvara

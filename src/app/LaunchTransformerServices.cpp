/*
 * Builds a table of callbacks that answer the value transformers' questions, and publishes it as
 * the shared one on install(). Most answers are worked out at the moment of the call; the date
 * order is instead read from an atomic flag that refresh() fills on the main thread. The
 * notifications registered in the constructor keep that flag current.
 */
#include "app/LaunchTransformerServices.h"

#include "core/analysis/MVReceiptParserCurrency.h"
#include "core/analysis/MVReceiptParserDate.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/ValueTransformerServices.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/model/AppWorkspace.h"
#include "core/model/SettingsSchema.h"
#include "core/payments/MxIBAN.h"

namespace kelvara {

LaunchTransformerServices::LaunchTransformerServices(std::function<QDateTime()> now, QObject *parent)
    : QObject(parent)
{
    // Filled through a non-const pointer and then stored as pointer to const, so the callbacks
    // stay fixed once other threads can see them.
    auto services = std::make_shared<ValueTransformerServices>();
    services->now = std::move(now);
    // Shared with the services, which may outlive this object in a
    // transformer that runs late.
    services->monthFirst = [monthFirst = m_monthFirst] { return monthFirst->load(); };
    services->currencyCode = []() -> std::optional<QString> {
        // The shared pointers keep the library and its workspace alive until the answer is read,
        // even if the current library changes meanwhile. Without either of them the answer is
        // nullopt.
        const std::shared_ptr<Library> library = CurrentLibrarySlot::current();
        const std::shared_ptr<AppWorkspace> workspace = library ? library->workspace() : nullptr;
        if (!workspace)
            return std::nullopt;
        return workspace->defaultCurrency();
    };
    services->findCurrency = [](const QString &text, const QString &defaultCurrency) -> std::optional<QString> {
        MVReceiptParserCurrency parser;
        for (const QVariantMap &found : parser.findInText(text, false, defaultCurrency)) {
            const QVariant code = found.value(QStringLiteral("currencyCode"));
            // Finds whose code is missing or not a string are skipped; the first proper one wins.
            if (code.typeId() == QMetaType::QString)
                return code.toString();
        }
        return std::nullopt;
    };
    services->findDate = [](const QString &text, bool monthFirst) -> std::optional<QDateTime> {
        const QList<QDateTime> dates = MVReceiptParserDate().findDatesInText(text, monthFirst);
        if (dates.isEmpty())
            return std::nullopt;
        return dates.first();
    };
    services->isValidIBAN = [](const QString &iban) { return MxIBAN::isValid(iban); };
    m_services = std::move(services);

    const auto refreshed = [this](const Notification &) { refresh(); };
    m_observers.addObserver(QString(mx_didUpdateRecords), NotificationCenter::Delivery::Main, refreshed);
    m_observers.addObserver(QString(mx_didFinishStartupSync), NotificationCenter::Delivery::Main, refreshed);
}

LaunchTransformerServices::~LaunchTransformerServices()
{
    // The observers capture this object, so they go first.
    m_observers.removeObservers();
    // Clears the shared services only while they are still this object's, so that a set installed
    // later by someone else stays.
    if (m_installed && ValueTransformerServices::shared() == m_services)
        ValueTransformerServices::setShared(nullptr);
}

void LaunchTransformerServices::install()
{
    m_installed = true;
    // Read before publishing, so that the first transformer already gets the library's date order
    // if one is ready.
    refresh();
    ValueTransformerServices::setShared(m_services);
}

void LaunchTransformerServices::refresh()
{
    const std::shared_ptr<Library> library = CurrentLibrarySlot::current();
    // Without a ready library the flag keeps its last value, which is false at the start.
    if (!library || !library->isReady())
        return;
    if (SettingsSchema *settings = library->settingsShare())
        m_monthFirst->store(settings->sFeatureDateFormatMDY());
}

} // namespace kelvara

#pragma once

#include "core/foundation/types/ValueTransformers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <utility>

namespace kelvara {

// The value transformers that interface files and code find by name.
//
// A name is either registered with an instance (the launch registers the
// application's transformers, each area its own), or, the first time it is
// asked for, the name of an MV transformer class, whose new instance (with
// the shared services) is then kept under it. Names keep their order of
// registration.
//
// Thread-safe: every function locks m_mutex. The transformers it hands out
// are shared; a date transformer's formatting belongs to one thread (see
// MVDateTransformers.h), so screens use the registry's on the main thread.
class ValueTransformerRegistry
{
public:
    ValueTransformerRegistry() = default;
    Q_DISABLE_COPY_MOVE(ValueTransformerRegistry)

    // The application's registry.
    static ValueTransformerRegistry &shared();

    // The MV transformers the launch registers, in the launch's order:
    // "MVAmountTransformer", "MVAmountMagicTransformer",
    // "MVAmountDefaultCurrencyTransformer", "MVShortDateTransformer",
    // "MVRelativeDateTransformer", "MVIBANTransformer",
    // "MVUppercaseTransformer".
    static const QStringList &launchTransformerNames();
    // Registers a new instance of each of them under its name.
    void registerLaunchTransformers();

    // A new instance of the MV transformer class of that name (with the
    // shared services and the user's locale); null for any other name.
    static std::unique_ptr<ValueTransformer> makeTransformer(const QString &className);

    // Registers `transformer` under `name`, replacing one registered before
    // (which keeps its place in the order).
    void setValueTransformer(std::shared_ptr<const ValueTransformer> transformer, const QString &name);
    // The transformer of that name: the registered one, else a new instance
    // of the MV class of that name (registered from then on), else null.
    std::shared_ptr<const ValueTransformer> valueTransformer(const QString &name);
    // The registered names, in order.
    QStringList valueTransformerNames() const;

private:
    mutable std::mutex m_mutex;
    QList<std::pair<QString, std::shared_ptr<const ValueTransformer>>> m_transformers;
};

} // namespace kelvara

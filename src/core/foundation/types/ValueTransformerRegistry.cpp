/*
 * Keeps value transformers under their names and creates those of the MV classes on demand. A
 * fixed list pairs each class name with a factory; makeTransformer() searches it, and both the
 * launch registration and the first request for an unregistered name get their instances there.
 * The instances live in m_transformers, guarded by m_mutex, and are handed out as shared pointers,
 * so a caller's transformer outlives its replacement in the registry.
 */
#include "core/foundation/types/ValueTransformerRegistry.h"

#include "core/foundation/types/MVDateTransformers.h"
#include "core/foundation/types/MVValueTransformers.h"

#include <functional>

namespace kelvara {

namespace {

using TransformerFactory = std::function<std::unique_ptr<ValueTransformer>()>;

// T must be default-constructible and derive from ValueTransformer. The name is passed as text and
// isn't checked against T, so the two have to be kept in step by hand.
template<typename T>
std::pair<QString, TransformerFactory> transformerClass(const char *name)
{
    return {QString::fromLatin1(name), [] { return std::make_unique<T>(); }};
}

// Built on the first call and constant afterwards, so it can be read without m_mutex.
const QList<std::pair<QString, TransformerFactory>> &transformerClasses()
{
    static const QList<std::pair<QString, TransformerFactory>> classes{
        transformerClass<MVRelativeDateTransformer>("MVRelativeDateTransformer"),
        transformerClass<MVShortDateTransformer>("MVShortDateTransformer"),
        transformerClass<MVLongDateTransformer>("MVLongDateTransformer"),
        transformerClass<MVDecimalTransformer>("MVDecimalTransformer"),
        transformerClass<MVAmountTransformer>("MVAmountTransformer"),
        transformerClass<MVExchangeTransformer>("MVExchangeTransformer"),
        transformerClass<MVPercentTransformer>("MVPercentTransformer"),
        transformerClass<MVAmountMagicTransformer>("MVAmountMagicTransformer"),
        transformerClass<MVAmountDefaultCurrencyTransformer>("MVAmountDefaultCurrencyTransformer"),
        transformerClass<MVUppercaseTransformer>("MVUppercaseTransformer"),
        transformerClass<MVStringTransformer>("MVStringTransformer"),
        transformerClass<MVIntegerNumberTransformer>("MVIntegerNumberTransformer"),
        transformerClass<MVYESTransformer>("MVYESTransformer"),
        transformerClass<MVNOTransformer>("MVNOTransformer"),
        transformerClass<MVIBANTransformer>("MVIBANTransformer"),
    };
    return classes;
}

} // namespace

ValueTransformerRegistry &ValueTransformerRegistry::shared()
{
    static ValueTransformerRegistry registry;
    return registry;
}

// Each name must also stand in transformerClasses(); for any other, makeTransformer() gives null
// and registerLaunchTransformers() would register that null.
const QStringList &ValueTransformerRegistry::launchTransformerNames()
{
    static const QStringList names{
        QStringLiteral("MVAmountTransformer"),    QStringLiteral("MVAmountMagicTransformer"),
        QStringLiteral("MVAmountDefaultCurrencyTransformer"), QStringLiteral("MVShortDateTransformer"),
        QStringLiteral("MVRelativeDateTransformer"), QStringLiteral("MVIBANTransformer"),
        QStringLiteral("MVUppercaseTransformer"),
    };
    return names;
}

void ValueTransformerRegistry::registerLaunchTransformers()
{
    // Each call takes the lock for itself, so another thread can see part of the names registered.
    // A second run replaces the instances and keeps the order.
    for (const QString &name : launchTransformerNames())
        setValueTransformer(makeTransformer(name), name);
}

// Doesn't touch m_transformers or lock m_mutex, which lets valueTransformer() call it while
// holding the lock.
std::unique_ptr<ValueTransformer> ValueTransformerRegistry::makeTransformer(const QString &className)
{
    for (const auto &[name, factory] : transformerClasses()) {
        if (name == className)
            return factory();
    }
    return nullptr;
}

void ValueTransformerRegistry::setValueTransformer(std::shared_ptr<const ValueTransformer> transformer,
                                                   const QString &name)
{
    std::lock_guard locker(m_mutex);
    for (auto &[registered, instance] : m_transformers) {
        if (registered == name) {
            // Callers that fetched the earlier instance keep it alive through their own pointer;
            // later requests get the new one.
            instance = std::move(transformer);
            return;
        }
    }
    m_transformers.append({name, std::move(transformer)});
}

std::shared_ptr<const ValueTransformer> ValueTransformerRegistry::valueTransformer(const QString &name)
{
    // Held from the search to the append, so two threads asking for a new name get the same
    // instance and the name is entered once. The mutex isn't recursive: a transformer's
    // constructor, which runs under it, must not call back into this registry.
    std::lock_guard locker(m_mutex);
    for (const auto &[registered, instance] : m_transformers) {
        if (registered == name)
            return instance;
    }
    std::shared_ptr<const ValueTransformer> made = makeTransformer(name);
    // An unknown name leaves no entry, so it isn't listed and can still be registered later.
    if (made)
        m_transformers.append({name, made});
    return made;
}

QStringList ValueTransformerRegistry::valueTransformerNames() const
{
    // The names are copied under the lock, so the caller's list doesn't change with later
    // registrations. Names created on demand are included.
    std::lock_guard locker(m_mutex);
    QStringList names;
    for (const auto &entry : m_transformers)
        names.append(entry.first);
    return names;
}

} // namespace kelvara

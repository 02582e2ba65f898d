#include "app/inbound/DesktopSearchProviders.h"

#include "app/inbound/ApplicationBus.h"

#include <QDBusMetaType>

namespace kelvara {

void registerDesktopSearchTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<KRunnerMatch>();
        qDBusRegisterMetaType<QList<KRunnerMatch>>();
        qDBusRegisterMetaType<KRunnerAction>();
        qDBusRegisterMetaType<QList<KRunnerAction>>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
        return true;
    }();
    Q_UNUSED(registered);
}

QDBusArgument &operator<<(QDBusArgument &argument, const KRunnerMatch &match)
{
    argument.beginStructure();
    argument << match.id << match.text << match.iconName << match.type << match.relevance << match.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KRunnerMatch &match)
{
    argument.beginStructure();
    argument >> match.id >> match.text >> match.iconName >> match.type >> match.relevance >> match.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const KRunnerAction &action)
{
    argument.beginStructure();
    argument << action.id << action.text << action.iconName;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KRunnerAction &action)
{
    argument.beginStructure();
    argument >> action.id >> action.text >> action.iconName;
    argument.endStructure();
    return argument;
}

// --- org.gnome.Shell.SearchProvider2 ----------------------------------------------------------

GnomeSearchProviderAdaptor::GnomeSearchProviderAdaptor(ApplicationBus &bus, QObject *object)
    : QDBusAbstractAdaptor(object), m_bus(bus)
{
}

QStringList GnomeSearchProviderAdaptor::GetInitialResultSet(const QStringList &terms)
{
    return m_bus.hooks().searchDocuments ? m_bus.hooks().searchDocuments(terms) : QStringList();
}

QStringList GnomeSearchProviderAdaptor::GetSubsearchResultSet(const QStringList &, const QStringList &terms)
{
    // A narrower search is asked anew: the index answers as fast as a filter would.
    return GetInitialResultSet(terms);
}

QList<QVariantMap> GnomeSearchProviderAdaptor::GetResultMetas(const QStringList &ids)
{
    QList<QVariantMap> metas;
    if (!m_bus.hooks().documentMetas)
        return metas;
    for (const ApplicationBus::DocumentMeta &meta : m_bus.hooks().documentMetas(ids)) {
        metas.append({{QStringLiteral("id"), meta.id},
                      {QStringLiteral("name"), meta.name},
                      {QStringLiteral("description"), meta.description},
                      {QStringLiteral("gicon"), QString::fromLatin1(ApplicationBus::kServiceName)}});
    }
    return metas;
}

void GnomeSearchProviderAdaptor::ActivateResult(const QString &id, const QStringList &, uint)
{
    if (m_bus.hooks().openDocument)
        m_bus.hooks().openDocument(id);
}

void GnomeSearchProviderAdaptor::LaunchSearch(const QStringList &, uint)
{
    if (m_bus.hooks().activate)
        m_bus.hooks().activate();
}

// --- org.kde.krunner1 ------------------------------------------------------------------------

KRunnerAdaptor::KRunnerAdaptor(ApplicationBus &bus, QObject *object) : QDBusAbstractAdaptor(object), m_bus(bus) {}

QList<KRunnerAction> KRunnerAdaptor::Actions()
{
    return {};
}

QList<KRunnerMatch> KRunnerAdaptor::Match(const QString &query)
{
    QList<KRunnerMatch> matches;
    if (!m_bus.hooks().searchDocuments || !m_bus.hooks().documentMetas)
        return matches;
    const QStringList terms = query.split(u' ', Qt::SkipEmptyParts);
    if (terms.isEmpty())
        return matches;
    const QList<ApplicationBus::DocumentMeta> metas = m_bus.hooks().documentMetas(m_bus.hooks().searchDocuments(terms));
    for (qsizetype i = 0; i < metas.size(); ++i) {
        const ApplicationBus::DocumentMeta &meta = metas.at(i);
        // Best first: the relevance falls gently along the index's order.
        matches.append(KRunnerMatch{meta.id, meta.name, QString::fromLatin1(ApplicationBus::kServiceName),
                                    kPossibleMatch, 1.0 - 0.5 * double(i) / double(metas.size()),
                                    {{QStringLiteral("subtext"), meta.description}}});
    }
    return matches;
}

void KRunnerAdaptor::Run(const QString &matchId, const QString &)
{
    if (m_bus.hooks().openDocument)
        m_bus.hooks().openDocument(matchId);
}

} // namespace kelvara

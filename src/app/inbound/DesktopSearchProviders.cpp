/*
 * Answers the searches of GNOME Shell and KRunner from the same hooks of ApplicationBus. A search
 * slot marks its call as delayed through replyTo(), passes the resulting function to the hook and
 * returns an empty list that is not sent; the real reply is built and sent when the hook calls
 * that function. GNOME asks in two steps, first for ids and then for their metas, while KRunner
 * gets everything in one reply. Document ids go out unchanged and come back in ActivateResult()
 * and Run(), which open the document.
 */
#include "app/inbound/DesktopSearchProviders.h"

#include "app/inbound/ApplicationBus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMetaType>

namespace kelvara {

void registerDesktopSearchTypes()
{
    // The static's initializer runs once, however often the function is called. The lists are
    // registered besides their elements because slots return them as whole values.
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
    // The order and types of the fields form the structure's D-Bus signature, which KRunner
    // expects exactly. A change here needs the same change in operator>>.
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
    // As with a match, writing and reading must keep the same field order.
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

namespace {

// Answers the call `message` once the search is done: with the reply made
// of its documents, or with the refusal. Any thread.
ApplicationBus::SearchDone replyTo(const QDBusMessage &message, const QDBusConnection &connection,
                                   std::function<QVariant(const QList<ApplicationBus::DocumentMeta> &)> reply)
{
    // Set here, while the slot is still running, so that its empty return value is not sent as the
    // answer.
    message.setDelayedReply(true);
    // Message and connection are captured by value because the search may end long after the slot
    // has returned. The conversion runs on the thread that delivers the answer, so it must not
    // touch main-thread state.
    return [message, connection, reply = std::move(reply)](const ApplicationBus::SearchAnswer &answer) {
        connection.send(answer.refusal.isEmpty()
                            ? message.createReply(reply(answer.documents))
                            : message.createErrorReply(QDBusError::LimitsExceeded, answer.refusal));
    };
}

} // namespace

// --- org.gnome.Shell.SearchProvider2 ----------------------------------------------------------

GnomeSearchProviderAdaptor::GnomeSearchProviderAdaptor(ApplicationBus &bus, QObject *object)
    : QDBusAbstractAdaptor(object), m_bus(bus)
{
}

QStringList GnomeSearchProviderAdaptor::GetInitialResultSet(const QStringList &terms, const QDBusMessage &message)
{
    // The call is not marked as delayed yet, so this empty list does reach the shell, as a search
    // without results.
    if (!m_bus.hooks().searchDocuments)
        return {};
    // No metas are requested: the shell asks for them through GetResultMetas(), for the results it
    // shows.
    m_bus.hooks().searchDocuments(terms, false,
                                  replyTo(message, m_bus.connection(), [](const QList<ApplicationBus::DocumentMeta> &found) {
                                      QStringList ids;
                                      for (const ApplicationBus::DocumentMeta &meta : found)
                                          ids.append(meta.id);
                                      return QVariant(ids);
                                  }));
    return {};
}

QStringList GnomeSearchProviderAdaptor::GetSubsearchResultSet(const QStringList &, const QStringList &terms,
                                                              const QDBusMessage &message)
{
    // A narrower search is asked anew: the index answers as fast as a filter would.
    return GetInitialResultSet(terms, message);
}

QList<QVariantMap> GnomeSearchProviderAdaptor::GetResultMetas(const QStringList &ids, const QDBusMessage &message)
{
    if (!m_bus.hooks().documentMetas)
        return {};
    m_bus.hooks().documentMetas(ids, replyTo(message, m_bus.connection(),
                                             [](const QList<ApplicationBus::DocumentMeta> &found) {
                                                 QList<QVariantMap> metas;
                                                 for (const ApplicationBus::DocumentMeta &meta : found) {
                                                     // These keys are the ones the shell looks up. The
                                                     // icon is given as a name, the same text as the bus
                                                     // name.
                                                     metas.append({{QStringLiteral("id"), meta.id},
                                                                   {QStringLiteral("name"), meta.name},
                                                                   {QStringLiteral("description"), meta.description},
                                                                   {QStringLiteral("gicon"),
                                                                    QString::fromLatin1(ApplicationBus::kServiceName)}});
                                                 }
                                                 // A list of maps is not a type Qt D-Bus knows by
                                                 // itself; it can be sent because
                                                 // registerDesktopSearchTypes() registered it.
                                                 return QVariant::fromValue(metas);
                                             }));
    return {};
}

void GnomeSearchProviderAdaptor::ActivateResult(const QString &id, const QStringList &, uint)
{
    if (m_bus.hooks().openDocument)
        m_bus.hooks().openDocument(id);
}

void GnomeSearchProviderAdaptor::LaunchSearch(const QStringList &, uint)
{
    // The search terms are not passed on: the program just comes forward.
    if (m_bus.hooks().activate)
        m_bus.hooks().activate();
}

// --- org.kde.krunner1 ------------------------------------------------------------------------

KRunnerAdaptor::KRunnerAdaptor(ApplicationBus &bus, QObject *object) : QDBusAbstractAdaptor(object), m_bus(bus) {}

QList<KRunnerAction> KRunnerAdaptor::Actions()
{
    // No extra actions are offered for a match, which is why Run() ignores the action id.
    return {};
}

QList<KRunnerMatch> KRunnerAdaptor::Match(const QString &query, const QDBusMessage &message)
{
    if (!m_bus.hooks().searchDocuments)
        return {};
    // Runs of spaces leave no empty terms: " tax  2023 " gives "tax" and "2023". A query of spaces
    // alone ends below without a search.
    const QStringList terms = query.split(u' ', Qt::SkipEmptyParts);
    if (terms.isEmpty())
        return {};
    // The metas are requested along with the ids, since a KRunner match carries its title and
    // subtext itself.
    m_bus.hooks().searchDocuments(
        terms, true, replyTo(message, m_bus.connection(), [](const QList<ApplicationBus::DocumentMeta> &metas) {
            QList<KRunnerMatch> matches;
            // With four documents the relevances are 1.0, 0.875, 0.75 and 0.625: they stay above
            // 0.5 for any number of documents. The division is never by zero, as the body does not
            // run for an empty list.
            for (qsizetype i = 0; i < metas.size(); ++i) {
                const ApplicationBus::DocumentMeta &meta = metas.at(i);
                // Best first: the relevance falls gently along the index's order.
                matches.append(KRunnerMatch{meta.id, meta.name, QString::fromLatin1(ApplicationBus::kServiceName),
                                            kPossibleMatch, 1.0 - 0.5 * double(i) / double(metas.size()),
                                            {{QStringLiteral("subtext"), meta.description}}});
            }
            return QVariant::fromValue(matches);
        }));
    return {};
}

void KRunnerAdaptor::Run(const QString &matchId, const QString &)
{
    // The match id is the document id that Match() put into the match.
    if (m_bus.hooks().openDocument)
        m_bus.hooks().openDocument(matchId);
}

} // namespace kelvara

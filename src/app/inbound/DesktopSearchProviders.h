#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kelvara {

class ApplicationBus;

// The desktop's search asks the running program through these two
// interfaces, on the application's object. Result ids are
// "<workspace id>/<document uid>"; activating one opens the document
// (ApplicationBus::Hooks::openDocument). Searches and metas are answered
// later, once the index files were read away from the main thread; a
// search refused (too long, or too many waiting) is answered with the error
// org.freedesktop.DBus.Error.LimitsExceeded and the refusal's text.

// org.gnome.Shell.SearchProvider2: GNOME Shell's overview (it finds the
// provider through the .ini file in <prefix>/share/gnome-shell/search-providers).
class GnomeSearchProviderAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")

public:
    GnomeSearchProviderAdaptor(ApplicationBus &bus, QObject *object);

public Q_SLOTS:
    QStringList GetInitialResultSet(const QStringList &terms, const QDBusMessage &message);
    QStringList GetSubsearchResultSet(const QStringList &previousResults, const QStringList &terms,
                                      const QDBusMessage &message);
    QList<QVariantMap> GetResultMetas(const QStringList &ids, const QDBusMessage &message);
    void ActivateResult(const QString &id, const QStringList &terms, uint timestamp);
    void LaunchSearch(const QStringList &terms, uint timestamp);

private:
    ApplicationBus &m_bus;
};

// One match of KRunner: (id, text, icon name, type, relevance, properties).
struct KRunnerMatch
{
    QString id;
    QString text;
    QString iconName;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};
// One action KRunner offers on a match: (id, text, icon name).
struct KRunnerAction
{
    QString id;
    QString text;
    QString iconName;
};
QDBusArgument &operator<<(QDBusArgument &argument, const KRunnerMatch &match);
const QDBusArgument &operator>>(const QDBusArgument &argument, KRunnerMatch &match);
QDBusArgument &operator<<(QDBusArgument &argument, const KRunnerAction &action);
const QDBusArgument &operator>>(const QDBusArgument &argument, KRunnerAction &action);

// org.kde.krunner1: KDE's KRunner (it finds the runner through the desktop
// file the install helpers put into the user's krunner/dbusplugins folder).
class KRunnerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")

public:
    KRunnerAdaptor(ApplicationBus &bus, QObject *object);

    // KRunner's type of a match that may be what the user looks for.
    static constexpr int kPossibleMatch = 30;

public Q_SLOTS:
    QList<kelvara::KRunnerAction> Actions();
    QList<kelvara::KRunnerMatch> Match(const QString &query, const QDBusMessage &message);
    void Run(const QString &matchId, const QString &actionId);

private:
    ApplicationBus &m_bus;
};

// Registers the D-Bus types of the matches (once; before the first export).
void registerDesktopSearchTypes();

} // namespace kelvara

Q_DECLARE_METATYPE(kelvara::KRunnerMatch)
Q_DECLARE_METATYPE(kelvara::KRunnerAction)

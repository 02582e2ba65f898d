#pragma once

#include "app/inbound/ScriptReply.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace kelvara {

// The application on the session bus: one running instance owns the name
// "de.morvane.Kelvara" and exports, at "/de/morvane/Kelvara",
//  - org.freedesktop.Application (Activate, Open, ActivateAction): a second
//    start of the program, or the desktop, hands over its files and links;
//    the action "spotlight-open" with a document uid opens that document,
//    the desktop entry's actions "find-receipts" and "sum-receipts" run the
//    find and sum commands with their defaults;
//  - org.gnome.Shell.SearchProvider2 and org.kde.krunner1: the desktop's
//    search (DesktopSearchProviders.h);
//  - de.morvane.Kelvara.Scripting: the script commands
//      Export(a{sv}) -> s, Import(a{sv}) -> s, ReplaceFile(s file, s uid) -> s
//    (an Import whose arguments hold "wait" true answers once the import
//    has ended, with an error when an entry failed; an Export whose
//    arguments hold kFailuresAsErrorsKey true answers a failure, a failed
//    write say, as an error rather than as its reply text)
//      Find(a{sv}) -> s, Sum(a{sv}) -> s (the documents of the libraries
//      with desktop search on, as JSON; see ScriptSearchCommands.h)
//    and the read-only property WorkspaceId (s). A script error is the D-Bus
//    error kScriptErrorName with the command's text; a reply without a value
//    is the empty text.
// Argument maps use the command keys ("direct" for the direct parameter);
// "from" and "to" are ISO 8601 texts and become dates here.
//
// Main thread only.
class ApplicationBus : public QObject
{
    Q_OBJECT

public:
    static constexpr char kServiceName[] = "de.morvane.Kelvara";
    static constexpr char kObjectPath[] = "/de/morvane/Kelvara";
    static constexpr char kScriptingInterface[] = "de.morvane.Kelvara.Scripting";
    static constexpr char kApplicationInterface[] = "org.freedesktop.Application";
    static constexpr char kScriptErrorName[] = "de.morvane.Kelvara.Scripting.Error";
    static constexpr char kFailuresAsErrorsKey[] = "failuresAsErrors";

    struct DocumentMeta
    {
        QString id;
        QString name;
        QString description;
    };
    // What the desktop's search is answered: the documents (their ids, and
    // their names and descriptions where asked), or why it was refused.
    struct SearchAnswer
    {
        QList<DocumentMeta> documents;
        QString refusal; // empty: answered
    };
    using SearchDone = std::function<void(const SearchAnswer &answer)>;

    struct Hooks
    {
        std::function<void()> activate;
        std::function<void(const QList<QUrl> &items)> open;
        // The commands; `sender` is the caller's process name, empty when unknown.
        // The export answers through `done`, which may come later (a library
        // that is still loading is waited for).
        std::function<void(const QVariantMap &arguments, const QString &sender,
                           std::function<void(const ScriptReply &reply)> done)>
            exportRecords;
        std::function<ScriptReply(const QVariantMap &arguments, const QString &sender)> importValue;
        // An import whose caller waits for its end (the argument "wait" true).
        std::function<void(const QVariantMap &arguments, const QString &sender,
                           std::function<void(const ScriptReply &reply)> done)>
            importValueAndWait;
        std::function<void(const QVariantMap &arguments, const QString &sender,
                           std::function<void(const ScriptReply &reply)> done)>
            replaceFile;
        std::function<std::optional<QString>()> workspaceId;
        // Find and Sum over the libraries with desktop search on.
        std::function<ScriptReply(const QVariantMap &arguments)> findDocuments;
        std::function<ScriptReply(const QVariantMap &arguments)> sumDocuments;
        // The desktop's search: the documents ("<workspace id>/<uid>") for
        // the terms (with their metas when asked), the metas of ids, and the
        // opening of one. The first two read the index files away from the
        // main thread and answer through `done` on any thread.
        std::function<void(const QStringList &terms, bool withMetas, SearchDone done)> searchDocuments;
        std::function<void(const QStringList &ids, SearchDone done)> documentMetas;
        std::function<void(const QString &id)> openDocument;
        // The desktop entry's actions "find-receipts" and "sum-receipts".
        std::function<void(const QString &action)> runShortcut;
    };

    enum class Role {
        primary,    // this process owns the name
        secondary,  // another instance owns it
        standalone, // no session bus: the program runs on its own
    };

    explicit ApplicationBus(QDBusConnection bus, QObject *parent = nullptr);
    ~ApplicationBus() override;

    // Exports the object and claims the name (never queued).
    Role claim();
    Role role() const { return m_role; }
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks &hooks() const { return m_hooks; }

    // A second instance: hands the items to the running one (Open), or asks
    // it to come forward (Activate) when there are none. False when the
    // call failed.
    static bool forward(QDBusConnection bus, const QList<QUrl> &items);

    // The command arguments of a bus call: "from" and "to" as dates.
    static QVariantMap commandArguments(const QVariantMap &busArguments);
    QString senderName(const QDBusMessage &message) const;
    QDBusConnection connection() const { return m_bus; }

private:
    QDBusConnection m_bus;
    Role m_role = Role::standalone;
    bool m_registered = false;
    Hooks m_hooks;
};

// org.freedesktop.Application of ApplicationBus.
class FreedesktopApplicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    FreedesktopApplicationAdaptor(ApplicationBus &bus, QObject *object);

public Q_SLOTS:
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QString &hint, const QVariantMap &platformData);
    void ActivateAction(const QString &actionName, const QVariantList &parameter, const QVariantMap &platformData);

private:
    ApplicationBus &m_bus;
};

// de.morvane.Kelvara.Scripting of ApplicationBus.
class ScriptingAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.morvane.Kelvara.Scripting")
    Q_PROPERTY(QString WorkspaceId READ workspaceId)

public:
    ScriptingAdaptor(ApplicationBus &bus, QObject *object);
    QString workspaceId() const;

public Q_SLOTS:
    QString Export(const QVariantMap &arguments, const QDBusMessage &message);
    QString Import(const QVariantMap &arguments, const QDBusMessage &message);
    QString ReplaceFile(const QString &file, const QString &uid, const QDBusMessage &message);
    QString Find(const QVariantMap &arguments, const QDBusMessage &message);
    QString Sum(const QVariantMap &arguments, const QDBusMessage &message);

private:
    QString answer(const ScriptReply &reply, const QDBusMessage &message);
    // Marks `message` as answered later and returns what sends that answer
    // (an error reply for an error, the value otherwise), from any thread.
    std::function<void(const ScriptReply &)> delayedAnswer(const QDBusMessage &message);

    ApplicationBus &m_bus;
};

} // namespace kelvara

/*
 * Exports one object on the session bus and turns the calls it receives into calls of the hooks.
 * claim() decides whether this process owns the bus name; a process that does not can pass its
 * files and links on with forward(). The adaptors hold no state beyond a reference to the bus
 * object and look up a hook at each call, so a hook that is not set yet gives an empty answer, an
 * error or no effect. Script calls end in one of two ways: answer() replies while the slot runs,
 * delayedAnswer() hands the hook a function that replies later.
 */
#include "app/inbound/ApplicationBus.h"

#include "app/inbound/DesktopSearchProviders.h"

#include "core/foundation/logging/MxLogger.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDateTime>

namespace kelvara {

ApplicationBus::ApplicationBus(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    // Qt D-Bus finds adaptors among the children of the registered object, so each is parented to
    // this one and must exist before claim() exports it. The parent also deletes them.
    new FreedesktopApplicationAdaptor(*this, this);
    new ScriptingAdaptor(*this, this);
    // The search adaptors pass structures of their own, which Qt D-Bus can only marshal once their
    // types are registered.
    registerDesktopSearchTypes();
    new GnomeSearchProviderAdaptor(*this, this);
    new KRunnerAdaptor(*this, this);
}

ApplicationBus::~ApplicationBus()
{
    // Only a primary holds the name; in a secondary it belongs to the other process. The name goes
    // before the object, the reverse of claim(), so that no caller finds the name without the
    // object behind it.
    if (m_role == Role::primary)
        m_bus.unregisterService(QString::fromLatin1(kServiceName));
    if (m_registered)
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

ApplicationBus::Role ApplicationBus::claim()
{
    if (!m_bus.isConnected()) {
        log.info(QStringLiteral("#open No session bus: running on its own"));
        return m_role = Role::standalone;
    }
    // The object first, so a caller that sees the name finds it.
    m_registered = m_bus.registerObject(QString::fromLatin1(kObjectPath), this);
    QDBusConnectionInterface *interface = m_bus.interface();
    // Without queueing, a name that is taken is refused at once instead of being handed to this
    // process when the other one quits; without replacement, a later instance cannot take it over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        interface ? interface->registerService(QString::fromLatin1(kServiceName),
                                               QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement)
                  : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered && m_registered)
        return m_role = Role::primary;
    // The export is undone when the name was not gained, and the flag is cleared so that the
    // destructor does not unregister the object again.
    if (m_registered) {
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        m_registered = false;
    }
    // The bus answered, but refused the name: another instance has it. A failed request is
    // different: it leaves nobody to forward to, so the program runs standalone.
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceNotRegistered)
        return m_role = Role::secondary;
    log.warning(QStringLiteral("#open The bus name could not be claimed: ") + reply.error().message());
    return m_role = Role::standalone;
}

bool ApplicationBus::forward(QDBusConnection bus, const QList<QUrl> &items)
{
    QDBusMessage call;
    if (items.isEmpty()) {
        // Activate takes a single a{sv}, the platform data, which must be sent even when empty for
        // the signature to match.
        call = QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
                                              QString::fromLatin1(kApplicationInterface), QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        QStringList uris;
        // Percent-encoded text survives the strict parsing in Open() on the other side: a space
        // travels as "%20".
        for (const QUrl &item : items)
            uris.append(item.toString(QUrl::FullyEncoded));
        call = QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
                                              QString::fromLatin1(kApplicationInterface), QStringLiteral("Open"));
        // The order is that of the slot Open(): the URIs, the hint (empty here) and the platform
        // data.
        call << uris << QString() << QVariantMap();
    }
    // Blocks until the running instance replies or the call times out, so true means that its slot
    // was run and answered.
    const QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        log.warning(QStringLiteral("#open Handing over to the running instance failed: ") + reply.errorMessage());
        return false;
    }
    return true;
}

QVariantMap ApplicationBus::commandArguments(const QVariantMap &busArguments)
{
    QVariantMap arguments = busArguments;
    for (const QString &key : {QStringLiteral("from"), QStringLiteral("to")}) {
        const auto it = arguments.find(key);
        // A value that is not text stays as it came. The text "2024-03-01" becomes a QDateTime at
        // the start of that day; "yesterday" does not parse and becomes a QByteArray, which cannot
        // be taken for a date or a string.
        if (it == arguments.end() || it->typeId() != QMetaType::QString)
            continue;
        const QDateTime date = QDateTime::fromString(it->toString(), Qt::ISODate);
        // An unreadable date is of the wrong type: missing.
        *it = date.isValid() ? QVariant(date) : QVariant(it->toString().toUtf8());
    }
    return arguments;
}

QString ApplicationBus::senderName(const QDBusMessage &message) const
{
    QDBusConnectionInterface *interface = m_bus.interface();
    if (!interface)
        return {};
    // The message carries only the caller's bus name; the bus itself is asked for the process id
    // behind it. If the caller has already left the bus, there is no id and the name stays empty.
    const QDBusReply<uint> pid = interface->servicePid(message.service());
    return pid.isValid() ? scriptSenderName(pid.value()).value_or(QString()) : QString();
}

// --- org.freedesktop.Application ------------------------------------------------------------

FreedesktopApplicationAdaptor::FreedesktopApplicationAdaptor(ApplicationBus &bus, QObject *object)
    : QDBusAbstractAdaptor(object), m_bus(bus)
{
}

void FreedesktopApplicationAdaptor::Activate(const QVariantMap &)
{
    if (m_bus.hooks().activate)
        m_bus.hooks().activate();
}

void FreedesktopApplicationAdaptor::Open(const QStringList &uris, const QString &, const QVariantMap &)
{
    QList<QUrl> items;
    // A text that is no valid URL stays in the list as an invalid QUrl, so the hook must check its
    // items.
    for (const QString &uri : uris)
        items.append(QUrl(uri, QUrl::StrictMode));
    if (m_bus.hooks().open)
        m_bus.hooks().open(items);
}

void FreedesktopApplicationAdaptor::ActivateAction(const QString &actionName, const QVariantList &parameter,
                                                   const QVariantMap &)
{
    if (actionName == QLatin1String("spotlight-open")) {
        const QVariant uid = parameter.value(0);
        // The parameters arrive as an array of variants, so the uid may still be wrapped in a
        // QDBusVariant. An empty array gives an invalid QVariant, which the type check below turns
        // away.
        const QVariant value = uid.canConvert<QDBusVariant>() ? uid.value<QDBusVariant>().variant() : uid;
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty() && m_bus.hooks().openDocument)
            m_bus.hooks().openDocument(value.toString());
        return;
    }
    if (actionName == QLatin1String("find-receipts") || actionName == QLatin1String("sum-receipts")) {
        if (m_bus.hooks().runShortcut)
            m_bus.hooks().runShortcut(actionName);
        return;
    }
    log.warning(QStringLiteral("#open Unknown application action: ") + actionName);
}

// --- de.morvane.Kelvara.Scripting ------------------------------------------------------------

ScriptingAdaptor::ScriptingAdaptor(ApplicationBus &bus, QObject *object) : QDBusAbstractAdaptor(object), m_bus(bus)
{
}

QString ScriptingAdaptor::workspaceId() const
{
    return m_bus.hooks().workspaceId ? m_bus.hooks().workspaceId().value_or(QString()) : QString();
}

QString ScriptingAdaptor::answer(const ScriptReply &reply, const QDBusMessage &message)
{
    if (reply.isError()) {
        // Once the call is marked as delayed, Qt D-Bus ignores the slot's return value. Without
        // the mark the caller would be sent the empty text as well as the error.
        message.setDelayedReply(true);
        m_bus.connection().send(message.createErrorReply(QString::fromLatin1(ApplicationBus::kScriptErrorName),
                                                         reply.errorText));
        return {};
    }
    return reply.value.value_or(QString());
}

std::function<void(const ScriptReply &)> ScriptingAdaptor::delayedAnswer(const QDBusMessage &message)
{
    // The mark must be set before the slot returns, or Qt D-Bus replies with the slot's return
    // value. Callers therefore create this function before the hook runs, which also lets a hook
    // answer at once.
    message.setDelayedReply(true);
    // Connection and message are captured by value, so the answer can still be sent after the
    // adaptor is gone. Each call sends one reply: a hook has to call it exactly once.
    return [connection = m_bus.connection(), message](const ScriptReply &reply) {
        QDBusConnection(connection).send(
            reply.isError()
                ? message.createErrorReply(QString::fromLatin1(ApplicationBus::kScriptErrorName), reply.errorText)
                : message.createReply(reply.value.value_or(QString())));
    };
}

QString ScriptingAdaptor::Export(const QVariantMap &arguments, const QDBusMessage &message)
{
    if (!m_bus.hooks().exportRecords)
        return answer(ScriptReply::error(QStringLiteral("No library is open.")), message);
    const QString failuresAsErrors = QString::fromLatin1(ApplicationBus::kFailuresAsErrorsKey);
    const bool failuresAreErrors = arguments.value(failuresAsErrors).toBool();
    QVariantMap command = ApplicationBus::commandArguments(arguments);
    // The key steers only the form of the reply, so it is kept from the command.
    command.remove(failuresAsErrors);
    m_bus.hooks().exportRecords(command, m_bus.senderName(message),
                                [send = delayedAnswer(message), failuresAreErrors](ScriptReply reply) {
                                    // With the flag set, a failed reply holding "disk full" is
                                    // sent as an error with that text; without it, the same text
                                    // goes out as an ordinary reply.
                                    if (reply.failed && failuresAreErrors)
                                        reply = ScriptReply::error(reply.value.value_or(QString()));
                                    send(reply);
                                });
    return {};
}

QString ScriptingAdaptor::Import(const QVariantMap &arguments, const QDBusMessage &message)
{
    const QString wait = QStringLiteral("wait");
    QVariantMap command = ApplicationBus::commandArguments(arguments);
    command.remove(wait);
    // Without a waiting hook, a call that asks to wait falls through to the immediate import
    // below. The flag is read from the original arguments because the command no longer holds it.
    if (arguments.value(wait).toBool() && m_bus.hooks().importValueAndWait) {
        m_bus.hooks().importValueAndWait(command, m_bus.senderName(message), delayedAnswer(message));
        return {};
    }
    if (!m_bus.hooks().importValue)
        return answer(ScriptReply::error(QStringLiteral("No library is open.")), message);
    return answer(m_bus.hooks().importValue(command, m_bus.senderName(message)), message);
}

QString ScriptingAdaptor::ReplaceFile(const QString &file, const QString &uid, const QDBusMessage &message)
{
    // Made first, so the missing library is reported through the same function; from here on the
    // return value no longer counts.
    const auto send = delayedAnswer(message);
    if (!m_bus.hooks().replaceFile) {
        send(ScriptReply::error(QStringLiteral("No library is open.")));
        return {};
    }
    QVariantMap arguments{{QStringLiteral("uid"), uid}};
    // An empty file means that none was given: the key is left out, so the command sees a missing
    // parameter and not an empty path.
    if (!file.isEmpty())
        arguments.insert(kScriptDirectKey, file);
    m_bus.hooks().replaceFile(arguments, m_bus.senderName(message), send);
    return {};
}

} // namespace kelvara

namespace kelvara {

QString ScriptingAdaptor::Find(const QVariantMap &arguments, const QDBusMessage &message)
{
    if (!m_bus.hooks().findDocuments)
        return answer(ScriptReply::error(QStringLiteral("No library is open.")), message);
    // The hook answers within the call, and the arguments reach it as they came, without
    // commandArguments(): "from" and "to" are still text here.
    return answer(m_bus.hooks().findDocuments(arguments), message);
}

QString ScriptingAdaptor::Sum(const QVariantMap &arguments, const QDBusMessage &message)
{
    if (!m_bus.hooks().sumDocuments)
        return answer(ScriptReply::error(QStringLiteral("No library is open.")), message);
    return answer(m_bus.hooks().sumDocuments(arguments), message);
}

} // namespace kelvara

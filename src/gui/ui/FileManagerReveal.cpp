/*
 * Asks the desktop's file manager over D-Bus to show files, and falls back to opening a folder
 * when the reply is an error. The call returns at once; the outcome arrives later in the watcher's
 * handler.
 */
#include "gui/ui/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace kelvara {

void revealInFileManager(const QList<QUrl> &files)
{
    QStringList uris;
    for (const QUrl &file : files) {
        if (file.isLocalFile())
            uris.append(file.toString(QUrl::FullyEncoded));
    }
    if (uris.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Worked out now and captured by value, since the handler runs after `files` may be gone. For
    // /home/a/b.pdf it is /home/a.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(QUrl(uris.first()).toLocalFile()).absolutePath());
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [folder](QDBusPendingCallWatcher *finished) {
        // The watcher's parent is the application, so without this each call would leave one
        // behind until exit.
        finished->deleteLater();
        if (finished->isError())
            QDesktopServices::openUrl(folder);
    });
}

void revealInFileManager(const QString &path) { revealInFileManager(QList<QUrl>{QUrl::fromLocalFile(path)}); }

} // namespace kelvara

/*
 * Builds share menu entries as titles with closures and pops them up as a menu. The desktop
 * entries capture the file list by value, so they still work when the caller's list is gone. A
 * list put together by services() can go straight to show(), which makes one action per entry.
 */
#include "gui/list/DocumentShareMenu.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/ApplicationImages.h"
#include "gui/ui/FileManagerReveal.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QProcess>
#include <QWidget>

namespace kelvara {

QList<ShareService> DocumentShareMenu::services(const QList<ShareService> &own, const QList<ShareService> &proposed)
{
    QList<ShareService> result = own;
    for (const ShareService &service : proposed) {
        // Case sensitive and only at the start: "Kelvara Export" is dropped, "Send to Kelvara"
        // stays.
        if (!service.title.startsWith(QLatin1String("Kelvara")))
            result.append(service);
    }
    return result;
}

QList<ShareService> DocumentShareMenu::desktopServices(const QList<QUrl> &files)
{
    QList<ShareService> services;
    services.append({lc(QStringLiteral("Email")), QIcon::fromTheme(QStringLiteral("mail-send")), [files] {
                         QStringList arguments;
                         for (const QUrl &file : files)
                             arguments << QStringLiteral("--attach") << file.toLocalFile();
                         // Detached, so the mail program is not tied to this process; arguments
                         // passed as a list need no quoting for spaces in paths.
                         QProcess::startDetached(QStringLiteral("xdg-email"), arguments);
                     }});
    services.append({lc(QStringLiteral("Copy Files")), QIcon::fromTheme(QStringLiteral("edit-copy")), [files] {
                         // The clipboard takes ownership of the data, so nothing deletes it here.
                         auto *mime = new QMimeData;
                         mime->setUrls(files);
                         QGuiApplication::clipboard()->setMimeData(mime);
                     }});
    services.append({lc(QStringLiteral("Show in File Manager")), QIcon::fromTheme(QStringLiteral("folder")),
                     [files] { revealInFileManager(files); }});
    return services;
}

QMenu *DocumentShareMenu::show(const QList<ShareService> &services, QWidget *anchor)
{
    auto *menu = new QMenu(anchor);
    menu->setObjectName(QStringLiteral("shareMenu"));
    // popup() returns at once and the menu deletes itself on closing, so callers must not keep the
    // returned pointer beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ShareService &service : services) {
        QAction *item = menu->addAction(service.icon, service.title);
        QObject::connect(item, &QAction::triggered, menu, [perform = service.perform] {
            if (perform)
                perform();
        });
    }
    const QPoint where = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    menu->popup(where);
    return menu;
}

QIcon DocumentShareMenu::image(const QString &name)
{
    const QImage image = applicationImage(name, QSize(16, 16));
    if (!image.isNull())
        return QIcon(QPixmap::fromImage(image));
    // A new pixmap's content is undefined until it is filled.
    QPixmap empty(16, 16);
    empty.fill(Qt::transparent);
    return QIcon(empty);
}

} // namespace kelvara

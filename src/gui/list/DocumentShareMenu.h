#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QMenu;
class QWidget;

namespace kelvara {

// One entry of the share menu.
struct ShareService
{
    QString title;
    QIcon icon;
    std::function<void()> perform;
};

// The share menu of the document list: the program's own services first
// (export, report, print, formatted print, each sending its command), then
// the desktop's ways of handing files on, leaving out any whose title begins
// with the program's name.
//
// Main thread only.
class DocumentShareMenu
{
public:
    DocumentShareMenu() = delete;

    // `own`, then the proposed services not titled "Kelvara…", in order.
    static QList<ShareService> services(const QList<ShareService> &own, const QList<ShareService> &proposed);

    // What the desktop offers for the files: mail with the files attached
    // ("xdg-email --attach"), copying the files (text/uri-list) and showing
    // them in the file manager.
    static QList<ShareService> desktopServices(const QList<QUrl> &files);

    // A menu of the services (deleted when it closes), shown under `anchor`.
    static QMenu *show(const QList<ShareService> &services, QWidget *anchor);

    // An application image by name at 16 × 16, an empty one when missing.
    static QIcon image(const QString &name);
};

} // namespace kelvara

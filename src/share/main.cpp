// kelvara-share: the file manager's "Send to Kelvara". Shows what is being
// sent with a note field; Send writes the hand-over package and starts the
// program with it (exit status 0 once it started; when either fails, the
// window says why and the status is 1, nothing handed over), Cancel writes
// nothing (exit status 1).
#include "share/MxLog.h"
#include "share/ShareArguments.h"
#include "share/ShareDialog.h"
#include "share/ShareSender.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("kelvara"));
    QCoreApplication::setApplicationName(QStringLiteral("kelvara-share"));
    QGuiApplication::setDesktopFileName(QStringLiteral("de.morvane.Kelvara.share"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("de.morvane.Kelvara"),
                                                 QIcon(QStringLiteral(":/share/kelvara.svg"))));
    const QString ownIdentifier = kelvara::MxLog::shareBundleInfo().value(QStringLiteral("CFBundleIdentifier")).toString();
    kelvara::MxLog::sharedObject();
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { kelvara::MxLog::sharedObject()->flush(); });

    const QList<kelvara::ShareItem> items =
        kelvara::shareItemsFromArguments(application.arguments().mid(1), QDir::currentPath());
    kelvara::ShareDialog dialog(items);
    QObject::connect(&dialog, &kelvara::ShareDialog::sendRequested, &dialog, [&] {
        const kelvara::Result<void> sent = kelvara::ShareSender::sendToKelvara(items, dialog.note(), ownIdentifier);
        if (sent)
            dialog.accept();
        else
            dialog.failSend(sent.error().message);
    });
    QObject::connect(&dialog, &QDialog::finished, &application,
                     [&](int result) { application.exit(result == QDialog::Accepted ? 0 : 1); });
    dialog.show();
    return application.exec();
}

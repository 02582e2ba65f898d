#include "gui/ui/AlertFunctions.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "gui/ui/MVAlert.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/types/Result.h"

#include <QPointer>
#include <QStringList>

#include <memory>

namespace kelvara {

namespace {

// An alert with the message, the informative text when there is one, and a
// button for each key, titled in the user's language.
std::unique_ptr<MVAlert> alertWithButtons(const QString &message, const QString &informativeText,
                                          const QStringList &buttonKeys)
{
    auto alert = std::make_unique<MVAlert>();
    alert->setText(message);
    if (!informativeText.isEmpty())
        alert->setInformativeText(informativeText);
    for (const QString &key : buttonKeys)
        alert->addButtonWithTitle(lc(key));
    return alert;
}

// The alert an error makes: its description as the message, no informative
// text (a message error suggests no recovery) and one "OK" button.
std::unique_ptr<MVAlert> alertFromError(const Error &error)
{
    return alertWithButtons(error.message, QString(), {QStringLiteral("OK")});
}

// Runs the alert modal to the whole application; answers its response.
int runModal(MVAlert &alert) { return alert.runModalSheetForWindow(nullptr); }

} // namespace

void mxShowAlert(const QString &message, const QString &informativeText)
{
    mxMainActorAssumeIsolated([&] {
        auto alert = alertWithButtons(message, informativeText, {QStringLiteral("OK")});
        runModal(*alert);
    });
}

bool mxConfirm(const QString &message, const QString &informativeText)
{
    return mxMainActorAssumeIsolated([&] {
        auto alert = alertWithButtons(message, informativeText, {QStringLiteral("OK"), QStringLiteral("Cancel")});
        return runModal(*alert) == MVAlert::kAlertFirstButtonReturn;
    });
}

void mxShowErrorAlert(const QString &message)
{
    mxMainActorAssumeIsolated([&] {
        auto alert = alertFromError(messageError(message));
        runModal(*alert);
    });
}

void postErrorAlert(const QString &message)
{
    mxMainActorAssumeIsolated([&] {
        static QPointer<MVAlert> shown;
        static int folded = 0;
        if (shown) {
            ++folded;
            return;
        }
        folded = 0;
        MVAlert *alert = alertFromError(messageError(message)).release();
        alert->setWindowModality(Qt::ApplicationModal);
        QObject::connect(alert, &QDialog::finished, alert, [alert] {
            shown = nullptr;
            if (folded > 0)
                log.info(QStringLiteral("#ui %1 more error alerts were folded into the one shown").arg(folded));
            folded = 0;
            alert->deleteLater();
        });
        shown = alert;
        log.info(QStringLiteral("#ui Error alert: ") + message);
        alert->show();
    });
}

void showAlertFromAnyThread(const QString &message, const QString &informativeText)
{
    mxMainActor([&] { mxShowAlert(message, informativeText); });
}

bool confirmFromAnyThread(const QString &message, const QString &informativeText)
{
    return mxMainActor([&] { return mxConfirm(message, informativeText); });
}

} // namespace kelvara

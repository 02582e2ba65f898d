#include "app/ProblemAlertView.h"

#include "gui/ui/MVAlert.h"

namespace kelvara {

int ProblemAlertView::runProblemAlert(const QString &title, const QString &informativeText, const QStringList &buttons)
{
    MVAlert alert;
    alert.setIcon(QMessageBox::Critical);
    alert.setText(title);
    alert.setInformativeText(informativeText);
    for (const QString &button : buttons)
        alert.addButtonWithTitle(button);
    const int response = alert.runModalSheetForWindow(nullptr);
    if (response < MVAlert::kAlertFirstButtonReturn)
        return -1;
    return response - MVAlert::kAlertFirstButtonReturn;
}

} // namespace kelvara

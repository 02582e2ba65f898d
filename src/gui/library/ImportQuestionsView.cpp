#include "gui/library/ImportQuestionsView.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/MVAlert.h"

namespace kelvara {

bool ImportQuestionsView::askImportDuplicate()
{
    MVAlert alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setText(lc(QStringLiteral("duplicate.title")));
    alert.setInformativeText(lc(QStringLiteral("duplicate.message")));
    alert.addButtonWithTitle(lc(QStringLiteral("duplicate.buttonNo")));
    alert.addButtonWithTitle(lc(QStringLiteral("duplicate.buttonYes")));
    return alert.runModalSheetForWindow(m_window) == MVAlert::kAlertSecondButtonReturn;
}

} // namespace kelvara

/*
 * Puts the duplicate question in an alert and passes the reply on through a callback instead of
 * returning it.
 */
#include "gui/library/ImportQuestionsView.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/MVAlert.h"

namespace kelvara {

void ImportQuestionsView::askImportDuplicate(std::function<void(bool importAnyway)> answer)
{
    auto *alert = new MVAlert;
    alert->setIcon(QMessageBox::Warning);
    alert->setText(lc(QStringLiteral("duplicate.title")));
    alert->setInformativeText(lc(QStringLiteral("duplicate.message")));
    alert->addButtonWithTitle(lc(QStringLiteral("duplicate.buttonNo")));
    alert->addButtonWithTitle(lc(QStringLiteral("duplicate.buttonYes")));
    // The yes button was added second, so just that response imports; other responses answer
    // false.
    alert->beginSheetModalForWindow(m_window, [answer = std::move(answer)](int response) {
        answer(response == MVAlert::kAlertSecondButtonReturn);
    });
}

} // namespace kelvara

/*
 * Builds a modeless notice from a list of file names, shortened when it is long.
 */
#include "gui/library/ImportsCutShortAlert.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/MVAlert.h"

namespace kelvara {

void showImportsCutShort(QWidget *window, const QStringList &names)
{
    QStringList listed = names.mid(0, kListedNames);
    // With 23 names the text has 20 of them and a line for the other 3; exactly 20 names get no
    // extra line.
    if (names.size() > kListedNames)
        listed.append(lcc(QStringLiteral("import.cutShort.more"), {names.size() - kListedNames}));
    auto *alert = new MVAlert;
    alert->setObjectName(QStringLiteral("importsCutShort"));
    alert->setIcon(QMessageBox::Information);
    alert->setText(lc(QStringLiteral("import.cutShort.title")));
    alert->setInformativeText(lcc(QStringLiteral("import.cutShort.info"), {listed.join(u'\n')}));
    alert->addButtonWithTitle(lc(QStringLiteral("OK")));
    alert->beginModeless(window, {});
}

} // namespace kelvara

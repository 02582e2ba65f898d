/*
 * Hands the whole menu to localizeTree() once its interface description has loaded; until then the
 * titles stay as given.
 */
#include "gui/ui/MVMenu.h"

#include "gui/ui/InterfaceLocalization.h"

namespace kelvara {

MVMenu::MVMenu(QWidget *parent) : QMenu(parent) {}

MVMenu::MVMenu(const QString &title, QWidget *parent) : QMenu(title, parent) {}

void MVMenu::awakeFromNib()
{
    localizeTree(this);
}

void MVMenu::awakeFromNib(const Localization &localization)
{
    localizeTree(this, localization);
}

} // namespace kelvara

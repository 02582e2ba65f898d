#include "gui/ui/MVMenu.h"

namespace kelvara {

namespace {

MVMenu::Localizer &registeredLocalizer()
{
    static MVMenu::Localizer localizer;
    return localizer;
}

} // namespace

MVMenu::MVMenu(QWidget *parent) : QMenu(parent) {}

MVMenu::MVMenu(const QString &title, QWidget *parent) : QMenu(title, parent) {}

void MVMenu::setLocalizer(Localizer localizer)
{
    registeredLocalizer() = std::move(localizer);
}

void MVMenu::awakeFromNib()
{
    if (const Localizer &localizer = registeredLocalizer())
        localizer(this);
}

} // namespace kelvara

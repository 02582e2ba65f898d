#include "gui/settings/library/SepaSettingsView.h"

namespace kelvara {

SepaSettingsView::SepaSettingsView(std::shared_ptr<Library> library, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(library);
}

} // namespace kelvara

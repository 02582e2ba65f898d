#include "gui/settings/library/LogSettingsView.h"

namespace kelvara {

LogSettingsView::LogSettingsView(std::shared_ptr<Library> library, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(library);
}

} // namespace kelvara

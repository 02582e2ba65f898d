#include "gui/settings/library/TemplatesSettingsView.h"

namespace kelvara {

TemplatesSettingsView::TemplatesSettingsView(std::shared_ptr<Library> library, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(library);
}

} // namespace kelvara

#include "gui/settings/library/ObservedFoldersSettingsView.h"

namespace kelvara {

ObservedFoldersSettingsView::ObservedFoldersSettingsView(std::shared_ptr<Library> library, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(library);
}

} // namespace kelvara

#pragma once

#include "gui/settings/library/LibrarySettingsForm.h"

namespace kelvara {

// The "properties" tab: which date puts a document into a period, the
// journal's period, the start of the financial year (these three are saved
// at once), and which document properties the inspector shows.
class PropertiesSettingsView : public LibrarySettingsForm
{
    Q_OBJECT

public:
    explicit PropertiesSettingsView(std::shared_ptr<Library> library, QWidget *parent = nullptr);
};

} // namespace kelvara

#pragma once

#include "gui/settings/library/LibrarySettingsForm.h"

class QLabel;
class QLineEdit;

namespace kelvara {

class AppDocTypeSegmentedControl;

// The "general" tab: this device's name, revision safety, duplicate
// detection and exchange rates; the library's currency (shown, not edited),
// tax rates and default document kind; the switches and choices of
// recognition; then the tags and the reference-number sections.
class GeneralSettingsView : public LibrarySettingsForm
{
    Q_OBJECT

public:
    explicit GeneralSettingsView(std::shared_ptr<Library> library, QWidget *parent = nullptr);

private:
    QWidget *makeGeneralSection();
    QWidget *makeDocumentSection();
    QWidget *makeFeatureSection();
};

// The currency row's text: the library's currency when set, else the
// currency of the user's locale, else "USD".
QString librarySettingsCurrencyText(const std::optional<QString> &stored);

} // namespace kelvara

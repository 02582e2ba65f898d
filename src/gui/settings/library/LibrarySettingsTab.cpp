/*
 * Keeps the texts of the tabs in one constant table that the functions below read. Going from a
 * tab to its text is an index into the table through textsOf(); going from a text to its tab is a
 * case-sensitive search.
 */
#include "gui/settings/library/LibrarySettingsTab.h"

namespace kelvara {
namespace {

struct TabTexts
{
    LibrarySettingsTab tab;
    const char *rawValue;
    const char *titleKey;
};

// The rows must stand in the order of the enum, because textsOf() uses the enum's number as the
// index: banking is 3 and reads the fourth row. A new tab needs its row at the same position.
constexpr TabTexts kTabs[] = {
    {LibrarySettingsTab::general, "general", "s.tab.general"},
    {LibrarySettingsTab::properties, "properties", "s.tab.properties"},
    {LibrarySettingsTab::observedFolders, "observedFolders", "s.tab.folders"},
    {LibrarySettingsTab::banking, "banking", "s.tab.banking"},
    {LibrarySettingsTab::templates, "templates", "s.tab.templates"},
    {LibrarySettingsTab::log, "log", "s.tab.log"},
};

const TabTexts &textsOf(LibrarySettingsTab tab)
{
    return kTabs[int(tab)];
}

} // namespace

QList<LibrarySettingsTab> allLibrarySettingsTabs()
{
    QList<LibrarySettingsTab> tabs;
    for (const TabTexts &texts : kTabs)
        tabs.append(texts.tab);
    return tabs;
}

QString librarySettingsTabRawValue(LibrarySettingsTab tab)
{
    return QString::fromLatin1(textsOf(tab).rawValue);
}

std::optional<LibrarySettingsTab> librarySettingsTabFromRawValue(const QString &rawValue)
{
    for (const TabTexts &texts : kTabs) {
        if (rawValue == QLatin1String(texts.rawValue))
            return texts.tab;
    }
    return std::nullopt;
}

QString librarySettingsTabTitleKey(LibrarySettingsTab tab)
{
    return QString::fromLatin1(textsOf(tab).titleKey);
}

} // namespace kelvara

#pragma once

#include "gui/settings/library/LibrarySettingsTab.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kelvara {

class Library;

// The library settings screen: a large title, a bar of the six tabs and,
// below a divider, the selected tab's form in a scroll area. It opens on
// "general" each time it is made; the selection is kept nowhere else. The
// log tab carries a warning mark while the library's activity log holds
// warnings or errors (refreshLogMark()). The library is held weakly; once it
// closes (or is gone) the form area is empty.
//
// Main thread only.
class LibrarySettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit LibrarySettingsView(const std::shared_ptr<Library> &library, QWidget *parent = nullptr);

    LibrarySettingsTab selectedTab() const { return m_selected; }
    // Shows the tab's form (a new one).
    void selectTab(LibrarySettingsTab tab);
    // The form shown, or null (the library closed).
    QWidget *form() const { return m_form; }
    QToolButton *tabButton(LibrarySettingsTab tab) const { return m_buttons.value(tab); }

    // Shows the warning mark of the log tab while the library's activity log
    // counts warnings or errors.
    void refreshLogMark();
    bool showsLogMark() const;

private:
    QToolButton *makeTabButton(LibrarySettingsTab tab);
    void styleTabButtons();
    void clearForm();

    std::weak_ptr<Library> m_library;
    LibrarySettingsTab m_selected = LibrarySettingsTab::general;
    QHash<LibrarySettingsTab, QToolButton *> m_buttons;
    QLabel *m_logMark = nullptr;
    QWidget *m_formArea = nullptr;
    QVBoxLayout *m_formLayout = nullptr;
    QPointer<QWidget> m_form;
};

} // namespace kelvara

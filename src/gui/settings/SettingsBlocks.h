#pragma once

#include <QString>

class QCheckBox;
class QLabel;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace kelvara {

// The building blocks every pane of the settings window is made of, so that
// all panes share one look: a screen 480 wide of groups, each an optional
// header (with an optional switch), a softly shaded box of rows and a small
// footer text. Titles and texts are passed in already localised.
namespace SettingsBlocks {

// The pane's body: a column 480 wide, padded 30 at the sides, 22 at the top
// and 26 at the bottom, its groups 22 apart. Add groups to the layout.
QVBoxLayout *makeScreen(QWidget *pane);

// A group: the header row (when `header` is not empty or `headerToggle` is
// given), the box holding `content`, and the footer (when not empty).
// Returns the group's widget; `footerLabel`, when given, receives the footer.
QWidget *makeGroup(const QString &header, QCheckBox *headerToggle, QWidget *content, const QString &footer,
                   QLabel **footerLabel = nullptr);

// A row at least 34 high: the title, a gap, and `trailing` at the end.
QWidget *makeRow(const QString &title, QWidget *trailing);
// A row whose trailing view is a switch; the switch has the title as its
// accessible name.
QWidget *makeToggleRow(const QString &title, QCheckBox *toggle);
// A thin line between the rows of one box.
QWidget *makeDivider();
// A wrapping secondary text, never cut off.
QLabel *makeFooterText(const QString &text);

} // namespace SettingsBlocks

} // namespace kelvara

#pragma once

#include <QString>

class QWidget;

namespace kelvara {

// The frame of a library settings tab: a bold header (already localised)
// followed by a "?" link to the help page at `anchor`, then the softly
// shaded box around `content`. The header's object name is "sectionHeader".
QWidget *makeLibraryTabSection(const QString &header, const QString &anchor, QWidget *content);

} // namespace kelvara

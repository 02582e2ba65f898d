#pragma once

#include "gui/ui/CommandTarget.h"

#include <QObject>

namespace kelvara {

class LibraryCommands;

// The library's place among a window's command targets: the menu and
// toolbar commands that act on the library itself ("doImport:", "doExport:",
// "doNewEntry:", ...), enabled as LibraryCommands::validateUserInterfaceItem()
// says and performed by LibraryCommands.
//
// `commands` outlives this object (both belong to the window controller).
// Main thread only.
class LibraryCommandTarget : public QObject, public CommandTarget
{
    Q_OBJECT

public:
    explicit LibraryCommandTarget(LibraryCommands &commands, QObject *parent = nullptr);

    bool answersCommand(const QString &selector) const override;
    void validateCommand(const QString &selector, CommandState &state) const override;
    void performCommand(const QString &selector, const QVariant &argument) override;

private:
    LibraryCommands &m_commands;
};

} // namespace kelvara

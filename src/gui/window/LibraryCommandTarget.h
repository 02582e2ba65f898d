#pragma once

#include "gui/ui/CommandTarget.h"

#include <QObject>

namespace kelvara {

class LibraryCommands;

// The library's place among a window's command targets: the menu and
// toolbar commands that act on the library itself (Command::Import, Command::Export,
// Command::NewEntry, ...), enabled as LibraryCommands::validateUserInterfaceItem()
// says and performed by LibraryCommands.
//
// `commands` outlives this object (both belong to the window controller).
// Main thread only.
class LibraryCommandTarget : public QObject, public CommandTarget
{
    Q_OBJECT

public:
    explicit LibraryCommandTarget(LibraryCommands &commands, QObject *parent = nullptr);

    bool answersCommand(Command command) const override;
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;

private:
    LibraryCommands &m_commands;
};

} // namespace kelvara

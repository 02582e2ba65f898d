/*
 * Connects the window's commands to the library's actions through a single table in actionOf().
 * Answering, validating and performing all look a command up there, so they agree on which
 * commands belong to this target. A command outside the table is not answered, keeps its state as
 * it was and performs nothing.
 */
#include "gui/window/LibraryCommandTarget.h"

#include "core/library/LibraryAction.h"
#include "core/library/LibraryCommands.h"

#include <optional>

namespace kelvara {
namespace {

// Searches the table in order and returns the action of the matching entry, so Command::Export
// gives LibraryAction::doExport. A command added here also needs a case in performCommand() that
// does the work; with the entry alone it would be answered and validated, yet have no effect.
std::optional<LibraryAction> actionOf(Command command)
{
    static const std::pair<Command, LibraryAction> kActions[] = {
        {Command::SearchHelp, LibraryAction::doSearchHelp},
        {Command::OpenImportHelpPage, LibraryAction::doOpenImportHelpPage},
        {Command::ImportMenu, LibraryAction::doImportMenu},
        {Command::Import, LibraryAction::doImport},
        {Command::Export, LibraryAction::doExport},
        {Command::Report, LibraryAction::doReport},
        {Command::TrashDeletePermanentlyAll, LibraryAction::doTrashDeletePermanentlyAll},
        {Command::ImportFromGrandTotal, LibraryAction::doImportFromGrandTotal},
        {Command::AddSearchTerm, LibraryAction::doAddSearchTerm},
        {Command::NewEntry, LibraryAction::doNewEntry},
        {Command::PrintDocument, LibraryAction::printDocument},
        {Command::SaveDocument, LibraryAction::saveDocument},
    };
    for (const auto &[answered, action] : kActions) {
        if (command == answered)
            return action;
    }
    return std::nullopt;
}

} // namespace

LibraryCommandTarget::LibraryCommandTarget(LibraryCommands &commands, QObject *parent)
    : QObject(parent), m_commands(commands)
{
}

bool LibraryCommandTarget::answersCommand(Command command) const { return actionOf(command).has_value(); }

void LibraryCommandTarget::validateCommand(Command command, CommandState &state) const
{
    // Only the enabled flag is written, and only for commands of the table; the rest of the state
    // stays as the caller passed it.
    if (const std::optional<LibraryAction> action = actionOf(command))
        state.enabled = m_commands.validateUserInterfaceItem(*action);
}

void LibraryCommandTarget::performCommand(Command command, const QVariant &argument)
{
    const std::optional<LibraryAction> action = actionOf(command);
    if (!action)
        return;
    // There is no default label, so the compiler can warn when LibraryAction gains a value without
    // a case. The five values grouped at the end are never produced by the table.
    switch (*action) {
    case LibraryAction::doSearchHelp:
        m_commands.doSearchHelp();
        return;
    case LibraryAction::doOpenImportHelpPage:
        m_commands.doOpenImportHelpPage();
        return;
    case LibraryAction::doImportMenu:
        m_commands.doImportMenu();
        return;
    case LibraryAction::doImport:
        m_commands.doImport();
        return;
    case LibraryAction::doExport:
        m_commands.doExport();
        return;
    case LibraryAction::doReport:
        m_commands.doReport();
        return;
    case LibraryAction::doTrashDeletePermanentlyAll:
        m_commands.doTrashDeletePermanentlyAll();
        return;
    case LibraryAction::doImportFromGrandTotal:
        m_commands.doImportFromGrandTotal();
        return;
    case LibraryAction::doAddSearchTerm:
        // The one action that takes the command's argument; the others drop it.
        m_commands.doAddSearchTerm(argument);
        return;
    case LibraryAction::doNewEntry:
        m_commands.doNewEntry();
        return;
    case LibraryAction::printDocument:
        m_commands.printDocument();
        return;
    case LibraryAction::saveDocument:
        m_commands.saveDocument();
        return;
    // Commands of other parts of the program: not answered here.
    case LibraryAction::doSearch:
    case LibraryAction::doSaveCopyToFolder:
    case LibraryAction::doSaveCopyTo:
    case LibraryAction::doSync:
    case LibraryAction::doSyncFull:
        return;
    }
}

} // namespace kelvara

#include "gui/window/LibraryCommandTarget.h"

#include "core/library/LibraryAction.h"
#include "core/library/LibraryCommands.h"

#include <optional>

namespace kelvara {
namespace {

std::optional<LibraryAction> actionOf(const QString &selector)
{
    static const std::pair<const char *, LibraryAction> kActions[] = {
        {"doSearchHelp:", LibraryAction::doSearchHelp},
        {"doOpenImportHelpPage:", LibraryAction::doOpenImportHelpPage},
        {"doImportMenu:", LibraryAction::doImportMenu},
        {"doImport:", LibraryAction::doImport},
        {"doExport:", LibraryAction::doExport},
        {"doReport:", LibraryAction::doReport},
        {"doTrashDeletePermanentlyAll:", LibraryAction::doTrashDeletePermanentlyAll},
        {"doImportFromGrandTotal:", LibraryAction::doImportFromGrandTotal},
        {"doAddSearchTerm:", LibraryAction::doAddSearchTerm},
        {"doNewEntry:", LibraryAction::doNewEntry},
        {"printDocument:", LibraryAction::printDocument},
        {"saveDocument:", LibraryAction::saveDocument},
    };
    for (const auto &[name, action] : kActions) {
        if (selector == QLatin1String(name))
            return action;
    }
    return std::nullopt;
}

} // namespace

LibraryCommandTarget::LibraryCommandTarget(LibraryCommands &commands, QObject *parent)
    : QObject(parent), m_commands(commands)
{
}

bool LibraryCommandTarget::answersCommand(const QString &selector) const { return actionOf(selector).has_value(); }

void LibraryCommandTarget::validateCommand(const QString &selector, CommandState &state) const
{
    if (const std::optional<LibraryAction> action = actionOf(selector))
        state.enabled = m_commands.validateUserInterfaceItem(*action);
}

void LibraryCommandTarget::performCommand(const QString &selector, const QVariant &argument)
{
    const std::optional<LibraryAction> action = actionOf(selector);
    if (!action)
        return;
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

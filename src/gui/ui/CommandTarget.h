#pragma once

#include "core/foundation/commands/Command.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

// What a target says of a command before a menu item or toolbar item shows
// it. An item starts enabled, without a check mark, with its own title.
struct CommandState
{
    bool enabled = true;
    // Set when the item shows a check mark (true: on, false: off).
    std::optional<bool> checked;
    // Set when the target gives the item another title.
    std::optional<QString> title;
    // The target hides the item (its menu leaves it out).
    bool hidden = false;
    // Given to the target, not set by it: what the item carries (its tag,
    // as performCommand() gets it), else invalid. Items of one command that
    // differ by their tag (Command::UpdateViewMode 0 and 1) are told apart by it.
    QVariant argument;
};

// Something the command router sends commands to: a widget, a view
// controller, a window, its controller, the library, the application. The
// router passes by a target that does not answer a command and asks the
// next one, so the first target in the chain that answers it validates and
// performs it.
//
// A QObject becomes a target by also deriving from this class; the router
// finds it with dynamic_cast.
//
// Main thread only.
class CommandTarget
{
public:
    virtual ~CommandTarget() = default;

    virtual bool answersCommand(Command command) const = 0;
    // Only for a command the target answers; `state` comes in enabled.
    virtual void validateCommand(Command command, CommandState &state) const
    {
        Q_UNUSED(command)
        Q_UNUSED(state)
    }
    // Only for a command the target answers. `argument` is what the item
    // carries (a menu item's data: a URL, a node uid, a tag), else invalid.
    virtual void performCommand(Command command, const QVariant &argument) = 0;
};

} // namespace kelvara

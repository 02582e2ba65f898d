/*
 * Turns the appearance calls of the base class into a guarded state machine that pairs the set-up
 * of a visible pane with its clean-up. Each call checks the state first, so a repeated or late one
 * runs no hook. The state changes before a set-up hook runs but after a clean-up hook has
 * returned, and hooks that read it depend on that order.
 */
#include "gui/ui/MxViewController.h"

#include "core/foundation/logging/MxLogger.h"

namespace kelvara {

QString viewStateText(MxViewState state)
{
    switch (state) {
    case MxViewState::initial:
        return QStringLiteral("initial");
    case MxViewState::loaded:
        return QStringLiteral("loaded");
    case MxViewState::visible:
        return QStringLiteral("visible");
    case MxViewState::hidden:
        return QStringLiteral("hidden");
    case MxViewState::invalidated:
        return QStringLiteral("invalidated");
    }
    return QString();
}

std::optional<MxViewState> viewStateFromInt(int value)
{
    // The bounds rely on the enumerators staying contiguous and in order: 3 gives hidden, -1 and 5
    // give none.
    if (value < static_cast<int>(MxViewState::initial) || value > static_cast<int>(MxViewState::invalidated))
        return std::nullopt;
    return static_cast<MxViewState>(value);
}

MxViewController::MxViewController(QObject *parent) : MxViewControllerBase(parent) {}

MxViewController::~MxViewController()
{
    // Virtual calls no longer reach a subclass here. When a makeController() instance has already
    // ended the life cycle, this call does nothing.
    MxViewController::endLifecycle();
}

void MxViewController::viewWillAppear()
{
    if (m_viewState != MxViewState::initial)
        return;
    m_viewState = MxViewState::loaded;
    setupViewController();
}

void MxViewController::viewDidAppear()
{
    switch (m_viewState) {
    // A hidden pane returns to visible from here alone, since viewWillAppear() ignores it, so its
    // one-time set-up is not repeated.
    case MxViewState::loaded:
    case MxViewState::hidden:
        m_viewState = MxViewState::visible;
        setupViewVisible();
        return;
    case MxViewState::initial:
        log.warning(QStringLiteral("#mxvc ") + description() + QStringLiteral(" viewDidAppear unexpected state=")
                    + viewStateText(m_viewState));
        return;
    case MxViewState::visible:
    case MxViewState::invalidated:
        return;
    }
}

void MxViewController::viewWillDisappear()
{
    if (m_viewState != MxViewState::visible)
        return;
    cleanupViewVisible();
    m_viewState = MxViewState::hidden;
}

void MxViewController::invalidate()
{
    switch (m_viewState) {
    case MxViewState::visible:
        cleanupViewVisible();
        m_viewState = MxViewState::invalidated;
        return;
    case MxViewState::initial:
    case MxViewState::loaded:
    case MxViewState::hidden:
        m_viewState = MxViewState::invalidated;
        return;
    case MxViewState::invalidated:
        return;
    }
}

void MxViewController::endLifecycle()
{
    if (!hasEndedLifecycle() && m_viewState == MxViewState::visible) {
        log.warning(QStringLiteral("#mxvc ") + description()
                    + QStringLiteral(" #deinit while still visible - calling cleanup"));
        cleanupViewVisible();
        m_viewState = MxViewState::hidden;
    }
    // Last, because the base drops the represented object and the library, which the clean-up hook
    // above may still need.
    MxViewControllerBase::endLifecycle();
}

} // namespace kelvara

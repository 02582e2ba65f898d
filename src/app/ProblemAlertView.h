#pragma once

#include "core/support/VavManager.h"

#include <functional>

namespace kelvara {

// The problem alert as the user sees it: a critical alert (MVAlert) above
// the program's window that blocks no window, so the library window works
// on behind it and the program can quit while it is up. Shown before the
// launch has a window, it is raised above each main window that shows.
// The quit key (Ctrl+Q) quits from the alert as well, through `quit`. Main
// thread only.
class ProblemAlertView : public ProblemAlertPresenter
{
public:
    explicit ProblemAlertView(std::function<void()> quit = {}) : m_quit(std::move(quit)) {}

    void showProblemAlert(const QString &title, const QString &informativeText, const QStringList &buttons,
                          std::function<void(int chosen)> answered) override;

private:
    std::function<void()> m_quit;
};

} // namespace kelvara

#pragma once

#include "core/support/VavManager.h"

namespace kelvara {

// The problem alert as the user sees it: a critical alert (MVAlert), run
// modal to the whole application. Main thread only.
class ProblemAlertView : public ProblemAlertPresenter
{
public:
    int runProblemAlert(const QString &title, const QString &informativeText, const QStringList &buttons) override;
};

} // namespace kelvara

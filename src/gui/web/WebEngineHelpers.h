#pragma once

#include <QList>

namespace kelvara {

// The web engine's helper processes (QtWebEngineProcess) as children of
// this program. The engine waits for the helpers it ends itself; where a
// helper ends as it starts (a damaged installation, a missing library), the
// engine goes on waiting for its answer, the page never loads, and the
// helper is left as a zombie.
//
// Main thread only (it reads /proc and waits for children).
namespace WebEngineHelpers {

// The process ids of this program's children named as the helper that
// have ended and were not waited for.
QList<qint64> endedUnwaited();

// Waits for each of `helpers` (ended ones: returns at once), so that none
// stays a zombie.
void reap(const QList<qint64> &helpers);

} // namespace WebEngineHelpers

} // namespace kelvara

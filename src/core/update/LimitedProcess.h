#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvara {

// Starts `program` (found on PATH unless given as a path) with `arguments`
// without waiting, and answers `done` once, on the thread of `context`,
// when it ends: its exit code, or none when it could not start, crashed or
// ran longer than `limit` (it is then killed). Never once `context` is
// gone: the process belongs to `context` and is ended with it. Its
// standard output is dropped, its error output goes to the program's.
void startLimitedProcess(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit,
                         QObject *context, std::function<void(std::optional<int> exitCode)> done);

} // namespace kelvara

#pragma once

#include <QList>
#include <QVariantMap>

namespace kelvara {

// The script import commands that arrived while no library could take them:
// each command's whole arguments, in the order they came. The first library
// that makes its import module takes them all (Library's load), so each
// command runs once.
//
// Process-wide and in memory only. Thread-safe.
class PendingScriptImports
{
public:
    PendingScriptImports() = delete;

    static void append(const QVariantMap &arguments);
    static qsizetype count();
    // Every waiting command, oldest first; the list is empty afterwards.
    static QList<QVariantMap> takeAll();
};

} // namespace kelvara

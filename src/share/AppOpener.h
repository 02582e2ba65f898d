#pragma once

#include <QString>

#include <functional>

namespace kelvara {

// Hands a package to the program through its desktop entry: the program's
// id is the share program's own id without its last "."-separated part
// ("de.morvane.Kelvara.share" -> "de.morvane.Kelvara"), its entry
// "<id>.desktop" the first found in $XDG_DATA_HOME/applications and the
// applications folders of $XDG_DATA_DIRS (ids are case-sensitive), and the
// entry's Exec line is started with the package (its path for %f/%F, its
// file URL otherwise). A running program takes the start as a second
// start and imports the package itself.
class AppOpener
{
public:
    // Starts a program detached (program, arguments); false with a reason when it could not.
    using Start = std::function<bool(const QString &program, const QStringList &arguments, QString *error)>;

    static QString appIdentifier(const QString &ownIdentifier);
    // The desktop entry's path; empty when none is found (or the id is empty).
    static QString findDesktopEntry(const QString &appIdentifier);
    // Logs "app not found" or "open failed" as the case may be; true when started.
    static bool open(const QString &package, const QString &ownIdentifier, const Start &start = {});
};

} // namespace kelvara

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace kelvara {

// A program with a window that the user runs at the moment.
struct RunningApplication
{
    QString name;       // the process name
    QString executable; // the path of its program
    QDateTime launchDate;
};

// This user's running programs that talk to the display (their environment
// names DISPLAY or WAYLAND_DISPLAY), read from /proc; a process that ends or
// cannot be read meanwhile is left out. Any thread.
QList<RunningApplication> runningApplications();

// One line per program, "<name> | <executable>, <launch date ISO 8601>",
// sorted without regard to case and joined with line breaks; the lines of
// a support request.
QString runningApplicationsText(const QList<RunningApplication> &applications);

} // namespace kelvara

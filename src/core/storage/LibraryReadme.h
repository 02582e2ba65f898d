#pragma once

#include <QByteArray>
#include <QString>

namespace kelvara {

// The warning at the root of every library package, for people who open the
// package in a file browser. Plain UTF-8, never sealed, written once when the
// package is made.
inline const QString kLibraryReadmeFileName = QStringLiteral("⚠️ README.txt");

// The README's three addresses on the product's web site.
inline constexpr char kLibraryReadmeSiteUrl[] = "https://kelvara.morvane.de";
inline constexpr char kLibraryReadmeFormatUrl[] = "https://kelvara.morvane.de/help/library-format";
inline constexpr char kLibraryReadmeComplianceUrl[] = "https://kelvara.morvane.de/help/audit-compliance";

// The README's bytes: its lines joined by a single line feed, with no line
// feed after the last one. Pure; any thread.
QByteArray libraryReadmeText();

} // namespace kelvara

#pragma once

#include <QString>
#include <QVariantMap>

namespace kelvara {

// The program's bundle information: its name, the version people see and the
// build number. The build writes them into the program (Version.h); the
// information map holds them under the keys other devices and records know
// them by: "CFBundleName", "CFBundleShortVersionString" and "CFBundleVersion".
// A value the build left empty is missing from the map.
//
// The pasteboard writer records the name and short version in what it
// writes; made PDF files name "<name>/<build number>" as their producer.
//
// Thread-safe: everything here is computed from constants.

// The map of the running program, as described above.
QVariantMap mainBundleInfo();

// "CFBundleName" of the running program, else "App".
QString mxBundleName();
// "CFBundleShortVersionString" of the running program, else "0.0".
QString mxBundleShortVersion();
// "CFBundleVersion" of the running program, else "0".
QString mxBundleVersion();

// The same rules over a given map: the value under the key when it is a text
// (an empty text included), else the fallback above.
QString mxBundleName(const QVariantMap &info);
QString mxBundleShortVersion(const QVariantMap &info);
QString mxBundleVersion(const QVariantMap &info);

} // namespace kelvara

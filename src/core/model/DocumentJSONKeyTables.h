#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace kelvara {

// The attribute names of each entity class of the data model ("DocumentSchema",
// "SettingsSchema", ...): the 13 names every class has, then the class's
// own, each group in ascending byte order. Fixed data, built once on first
// use from any thread; read-only afterwards.
const QHash<QString, QStringList> &documentJSONKeyTables();

// The key check of a new library's first records: gives `key` back in any
// case; logs the error "Invalid key name <key>" when the class has no entry
// or its list lacks the key (exact comparison).
QString checkedAttributeKey(const QString &key, const QString &className);

} // namespace kelvara

#pragma once

// What the running program saved, read beside it from its library's local
// database below the program's home.

#include "ProgramHome.h"
#include "core/model/Predicate.h"
#include "core/model/Schema.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"
#include "core/sync/LocalFolder.h"

#include <QDirIterator>

namespace kelvara::test {

// The local database of the program's library: its one database file below
// the program's home.
inline QString programDatabase(const ProgramHome &home)
{
    QDirIterator files(home.supportFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (files.fileName() == localDatabaseFileName())
            return path;
    }
    return {};
}

// How many records of `entityName` the saved database holds that match
// `predicate`; -1 when it cannot be read.
inline qint64 savedCount(const QString &database, const QString &entityName, const Predicate &predicate)
{
    Result<std::unique_ptr<LibraryReader>> reader = LibraryReader::open(database);
    const EntityDescription *entity = Schema::shared().entity(entityName);
    if (!reader.ok() || !entity)
        return -1;
    const Result<SqlCondition> where = recordCondition(*entity, predicate);
    if (!where.ok())
        return -1;
    const Result<QVariant> count = reader.value()->scalar(
        QStringLiteral("SELECT COUNT(*) FROM \"record\" WHERE ") + where.value().sql, where.value().bindings);
    return count.ok() ? count.value().toLongLong() : -1;
}

} // namespace kelvara::test

#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <initializer_list>
#include <utility>

namespace kelvara {

// A two-way map between internal and external names (the sync log keeps one
// for record kinds and one each for the field names it reads and writes).
// The two dictionaries are independent and may be changed separately; a name
// unknown to the map translates to itself.
//
// Not synchronised: share a mapper between threads only while nobody changes
// its dictionaries.
class MXStringMapper
{
public:
    using Pair = std::pair<QString, QString>; // internal name, external name

    MXStringMapper() = default;
    // Both dictionaries filled from the pairs in order; a later pair with the
    // same name overwrites an earlier one in the dictionary concerned.
    explicit MXStringMapper(const QList<Pair> &pairs);
    MXStringMapper(std::initializer_list<Pair> pairs) : MXStringMapper(QList<Pair>(pairs)) {}

    // The internal name for an external one; `name` itself when unknown.
    QString extToInt(const QString &name) const { return extToIntDict.value(name, name); }
    // The external name for an internal one; `name` itself when unknown.
    QString intToExt(const QString &name) const { return intToExtDict.value(name, name); }

    QHash<QString, QString> intToExtDict; // internal -> external
    QHash<QString, QString> extToIntDict; // external -> internal
};

} // namespace kelvara

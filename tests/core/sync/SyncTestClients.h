#pragma once

// The two clients the sync tests let write to one package, and the entries
// of the version vectors they leave.

#include <QString>
#include <QVariantList>

namespace kelvara::synctest {

inline const QString kA = QStringLiteral("0clienta000000000000000001");
inline const QString kB = QStringLiteral("0clientb000000000000000001");

// One entry of a version vector: the version `clientId` reached.
inline QVariantList entry(qint64 version, const QString &clientId)
{
    return QVariantList{version, clientId};
}

} // namespace kelvara::synctest

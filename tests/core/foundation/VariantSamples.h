#pragma once

// Values of every kind a QVariant carries here, for the tables of the
// conversion and encoding tests.

#include "core/foundation/decimal/Decimal.h"

#include <QDateTime>
#include <QVariant>

#include <cstddef>

namespace kelvara::test {

inline QVariant decimal(const char *text)
{
    return QVariant::fromValue(Decimal::fromString(QString::fromLatin1(text)).value());
}

inline QVariant null()
{
    return QVariant::fromValue(nullptr);
}

inline QDateTime instant()
{
    return QDateTime::fromMSecsSinceEpoch(1704443407250, Qt::UTC); // 2024-01-05T08:30:07.250Z
}

} // namespace kelvara::test

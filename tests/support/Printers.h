/*
 * Each overload sits in the namespace of the type it prints, because gtest finds PrintTo by
 * argument-dependent lookup; elsewhere it would be passed over.
 */
#pragma once

// Readable gtest output for the Qt and project types that tests compare.

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
// The bytes go out unescaped, a quote or line break inside them included.
inline void PrintTo(const QByteArray &bytes, std::ostream *out) { *out << "QByteArray(\"" << bytes.toStdString() << "\")"; }
inline void PrintTo(const QVariant &value, std::ostream *out)
{
    // QDebug names the stored type too, so the number 1 and the string "1" print differently.
    QString text;
    QDebug(&text) << value;
    *out << text.toStdString();
}
QT_END_NAMESPACE

namespace kelvara {
inline void PrintTo(const Decimal &value, std::ostream *out) { *out << "Decimal(" << value.toString().toStdString() << ')'; }
inline void PrintTo(const Error &error, std::ostream *out)
{
    *out << "Error(" << error.domain.toStdString() << ", " << error.code << ", " << error.message.toStdString() << ')';
}
} // namespace kelvara

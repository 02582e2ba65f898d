// Fuzz target: the predicate format language, with one argument of each
// kind a caller passes; a predicate that parses is described, evaluated
// against a record and turned into SQL.
#include "core/model/Predicate.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>

namespace {

// Keys named like a kind take that kind; others are no column.
std::optional<kelvara::AttributeKind> kindForKey(const QString &key)
{
    using kelvara::AttributeKind;
    if (key.startsWith(u'd'))
        return AttributeKind::date;
    if (key.startsWith(u'n'))
        return AttributeKind::int64;
    if (key.startsWith(u't'))
        return AttributeKind::text;
    if (key.startsWith(u'b'))
        return AttributeKind::boolean;
    return std::nullopt;
}

QVariant valueForKey(const QString &key)
{
    const std::optional<kelvara::AttributeKind> kind = kindForKey(key);
    if (!kind)
        return {};
    switch (*kind) {
    case kelvara::AttributeKind::date:
        return QDateTime::fromSecsSinceEpoch(1704443407, QTimeZone::utc());
    case kelvara::AttributeKind::int64:
        return qint64(42);
    case kelvara::AttributeKind::boolean:
        return true;
    case kelvara::AttributeKind::text:
    case kelvara::AttributeKind::data:
    case kelvara::AttributeKind::decimal:
    case kelvara::AttributeKind::optionalBool:
    case kelvara::AttributeKind::optionalInteger:
    case kelvara::AttributeKind::int16:
    case kelvara::AttributeKind::float32:
        return QStringLiteral("Rechnung 2024");
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QVariantList arguments{QStringLiteral("title"), QStringLiteral("Ärger"), qint64(7), 2.5,
                                        QVariantList{1, QStringLiteral("x")}, QVariant(), true};
    const QString format = QString::fromUtf8(QByteArrayView(data, qsizetype(size)));
    const kelvara::Result<kelvara::Predicate> predicate = kelvara::Predicate::fromFormat(format, arguments);
    if (!predicate)
        return 0;
    (void)predicate.value().description();
    (void)predicate.value().evaluate(valueForKey);
    (void)predicate.value().toSql(kindForKey);
    return 0;
}

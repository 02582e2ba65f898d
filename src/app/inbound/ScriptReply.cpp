/*
 * Renders script arguments as readable text and looks up the name of a calling process.
 * describeScriptArguments passes each key and each plain text value through cut and then
 * quotedUnlessPlain. In that order the limit counts characters of the raw text, and neither an
 * escape nor the closing quote can be cut off.
 */
#include "app/inbound/ScriptReply.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace kelvara {
namespace {

QString quotedUnlessPlain(const QString &text)
{
    // An empty text does not match, so it is shown as a pair of quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.$]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString escaped = text;
    // Backslashes go first; otherwise the ones added before quotes would be doubled.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    escaped.replace(u'\n', QStringLiteral("\\n"));
    return u'"' + escaped + u'"';
}

QString cut(const QString &text, qsizetype maxLength)
{
    if (maxLength < 0 || text.size() <= maxLength)
        return text;
    qsizetype length = maxLength;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length; // never half a character
    // The mark comes on top of the limit: 250 characters cut at 200 give 201.
    return text.left(length) + u'\u2026';
}

QString describeValue(const QVariant &value, qsizetype maxLength)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDateTime:
        return quotedUnlessPlain(value.toDateTime().toString(Qt::ISODate));
    default:
        return quotedUnlessPlain(cut(value.toString(), maxLength));
    }
}

} // namespace

QString describeScriptArguments(const QVariantMap &arguments, qsizetype maxValueLength)
{
    QString text = QStringLiteral("{\n");
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        text += QStringLiteral("    ") + quotedUnlessPlain(cut(it.key(), maxValueLength)) + QStringLiteral(" = ")
                + describeValue(it.value(), maxValueLength) + QStringLiteral(";\n");
    return text + u'}';
}

std::optional<QString> scriptSenderName(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The kernel ends the name with a line break, which trimmed() removes.
    const QString name = QString::fromUtf8(comm.read(256)).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace kelvara

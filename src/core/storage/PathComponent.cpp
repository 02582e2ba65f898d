/*
 * Returns an identifier unchanged if it can stand as one path component, else an error that quotes
 * it.
 */
#include "core/storage/PathComponent.h"

namespace kelvara {

Result<QString> checkedPathComponent(const QString &identifier, const QString &what)
{
    const bool unsafe = identifier.isEmpty() || identifier == QLatin1String(".") || identifier == QLatin1String("..")
        || identifier.contains(u'/') || identifier.contains(u'\\') || identifier.contains(QChar(u'\0'));
    if (!unsafe)
        return identifier;
    // A raw NUL could cut the message short wherever it is handled as a C string.
    QString shown = identifier;
    shown.replace(QChar(u'\0'), QLatin1String("\\0"));
    return Error::make(QString::fromLatin1(kPathComponentErrorDomain), PathComponentError::invalid,
                       QStringLiteral("Invalid %1: \"%2\"").arg(what, shown));
}

} // namespace kelvara

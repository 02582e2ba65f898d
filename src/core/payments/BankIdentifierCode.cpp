/*
 * Folds a typed bank code to one spelling and tests it against the schema's pattern, taking empty
 * input as no code given.
 */
#include "core/payments/BankIdentifierCode.h"

#include <QRegularExpression>

namespace kelvara {

QString normalizedBIC(const QString &typed)
{
    QString bic = typed.normalized(QString::NormalizationForm_KC).toUpper();
    // Inner blanks go too: "abcd de 2a" ends as "ABCDDE2A".
    bic.removeIf([](QChar c) { return c.isSpace(); });
    return bic;
}

bool isValidBIC(const QString &bic)
{
    // The schema's BICIdentifier pattern.
    static const QRegularExpression pattern(QStringLiteral("^[A-Z]{6}[A-Z2-9][A-NP-Z0-9](?:[A-Z0-9]{3})?$"));
    return pattern.match(bic).hasMatch();
}

bool isAcceptableBIC(const QString &typed)
{
    const QString bic = normalizedBIC(typed);
    return bic.isEmpty() || isValidBIC(bic);
}

} // namespace kelvara

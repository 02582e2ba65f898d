/*
 * Scores a password by its length and the kinds of characters in it, sorts the score into a band,
 * and names the text for the band or for a mismatch. The functions share no state; a caller feeds
 * the score to passwordStrengthLevel() and the level to passwordStrengthLabelKey().
 */
#include "core/create/PasswordStrength.h"

#include <algorithm>

namespace kelvara {

double passwordStrength(const QString &password)
{
    if (password.isEmpty())
        return 0;
    bool lower = false, upper = false, digit = false, other = false;
    for (const QChar c : password) {
        const char16_t unit = c.unicode();
        if (unit >= u'a' && unit <= u'z')
            lower = true;
        else if (unit >= u'A' && unit <= u'Z')
            upper = true;
        else if (unit >= u'0' && unit <= u'9')
            digit = true;
        else
            other = true;
    }
    // Length stops counting at 6 units, as 6 / 20 is 0.3. "abc123" gets 0.3 + 0.15 + 0.2 = 0.65,
    // which is good.
    double strength = std::min(0.3, double(password.size()) / 20.0);
    strength += lower ? 0.15 : 0;
    strength += upper ? 0.15 : 0;
    strength += digit ? 0.2 : 0;
    strength += other ? 0.2 : 0;
    return std::min(strength, 1.0);
}

PasswordStrengthLevel passwordStrengthLevel(double strength)
{
    if (strength < 0.25)
        return PasswordStrengthLevel::weak;
    if (strength < 0.5)
        return PasswordStrengthLevel::fair;
    if (strength < 0.75)
        return PasswordStrengthLevel::good;
    return PasswordStrengthLevel::strong;
}

QString passwordStrengthLabelKey(PasswordStrengthLevel level)
{
    switch (level) {
    case PasswordStrengthLevel::weak:
        return QStringLiteral("s.passwordStrengthWeak");
    case PasswordStrengthLevel::fair:
        return QStringLiteral("s.passwordStrengthFair");
    case PasswordStrengthLevel::good:
        return QStringLiteral("s.passwordStrengthGood");
    case PasswordStrengthLevel::strong:
        return QStringLiteral("s.passwordStrengthStrong");
    }
    return QString();
}

QString passwordMismatchKey(const QString &password, const QString &passwordConfirm)
{
    // An empty field counts as not filled in yet, so no mismatch is shown before both have text.
    if (password.isEmpty() || passwordConfirm.isEmpty() || password == passwordConfirm)
        return QString();
    return QStringLiteral("s.passwordMismatch");
}

} // namespace kelvara

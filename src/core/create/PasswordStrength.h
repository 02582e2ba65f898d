#pragma once

#include <QString>

namespace kelvara {

// How strong a new library's password looks, from 0 to 1: the smaller of
// 0.3 and (characters / 20), plus 0.15 for an ASCII lower-case letter, 0.15
// for an ASCII upper-case letter, 0.2 for an ASCII digit and 0.2 for any
// other character (letters outside A to Z among them); at most 1. The empty
// password scores 0. Characters are UTF-16 units, as the text counts them.
double passwordStrength(const QString &password);

// The band of a strength the meter shows: below 0.25 weak, below 0.5 fair,
// below 0.75 good, else strong.
enum class PasswordStrengthLevel {
    weak,
    fair,
    good,
    strong,
};

PasswordStrengthLevel passwordStrengthLevel(double strength);
// The translation key of the band's label ("s.passwordStrengthWeak" ...).
QString passwordStrengthLabelKey(PasswordStrengthLevel level);

// The meter's text below the bar: the mismatch text's key
// ("s.passwordMismatch") when both fields are filled and differ, else none
// (an empty text; the meter then shows the band's label).
QString passwordMismatchKey(const QString &password, const QString &passwordConfirm);

} // namespace kelvara

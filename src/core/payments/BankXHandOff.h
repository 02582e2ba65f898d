#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

// The hand-off of a transfer order to the banking application Bank X: the
// script that asks it to create the order, and the reading of the error
// number its run reports.
//
// Bank X is driven by a script host this platform does not have. The host is
// a seam (BankXScriptRunner): where none is installed, Bank X is not
// offered as a payment target at all.

// An AppleScript string literal of the text (absent counts as empty):
// backslashes doubled, double quotation marks escaped, CR LF, LF and CR each
// one blank, the whole in double quotation marks.
QString quotedAppleScriptString(const std::optional<QString> &text);

// The values of one transfer order.
struct BankXOrder
{
    qint64 cents = 0;  // the gross in cents, fractions of a cent cut
    QString subjectOne; // the first two reason lines, 35 units each
    QString subjectTwo;
    QString payee;
    QString iban;       // as entered, not normalised
    QString chooseAccountPrompt; // the localised prompt of the account choice
    QString cancelTitle;         // the localised "Cancel"
};

// The gross in cents, fractions cut (12.5 -> 1250, 12.349 -> 1234); 0
// without gross.
qint64 bankXCents(const std::optional<Decimal> &gross);

// The script: fifteen lines joined by LF, no final LF.
QString bankXScript(const BankXOrder &order);

// What a run reports: nothing for success; otherwise the error number
// (0 when the host gave none) and its description.
struct BankXScriptError
{
    int number = 0;
    QString description;
};

// Runs a script's source text; nothing on success. The script could not be
// compiled: the error number kCompileFailed.
using BankXScriptRunner = std::function<std::optional<BankXScriptError>(const QString &source)>;
inline constexpr int kBankXCompileFailed = 1 << 30;

// The alert for an error number: the localisation key of its informative
// text and whether it offers the settings button. Nothing for -128 (the
// user cancelled, or Bank X has no account): silent.
struct BankXAlert
{
    QString messageKey;
    bool showsSettingsButton = false;
};
std::optional<BankXAlert> bankXAlertForError(int number);

} // namespace kelvara

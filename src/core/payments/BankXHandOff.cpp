/*
 * Prepares a transfer order as AppleScript source and turns the error number of a run into an
 * alert. Amounts become whole cents, and the texts of the order pass through one quoting function
 * before they enter the script. The script and the error reading share the number -128: the script
 * raises it to stop quietly, and the reading answers it with no alert.
 */
#include "core/payments/BankXHandOff.h"

#include "core/foundation/decimal/DecimalOperations.h"

#include <QStringList>

namespace kelvara {

QString quotedAppleScriptString(const std::optional<QString> &text)
{
    QString quoted = text.value_or(QString());
    // Backslashes must be doubled before quotation marks are escaped. In the other order, a"b
    // would first become a\"b and then a\\"b, where the quotation mark ends the literal early.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("\""), QStringLiteral("\\\""));
    // The pair goes first; otherwise CR LF would leave two blanks instead of one.
    quoted.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    quoted.replace(QStringLiteral("\n"), QStringLiteral(" "));
    quoted.replace(QStringLiteral("\r"), QStringLiteral(" "));
    return u'"' + quoted + u'"';
}

qint64 bankXCents(const std::optional<Decimal> &gross)
{
    if (!gross || gross->isNaN())
        return 0;
    // Scaling comes before the cut, so the cents survive: 12.349 becomes 1234.9 and then 1234.
    return integerValue(*gross * Decimal(100));
}

QString bankXScript(const BankXOrder &order)
{
    // With no account, or a cancelled choice (choose from list then returns false), the script
    // stops before any order is created. The cents are written as plain digits without group
    // separators, whatever the locale.
    const QStringList lines{
        QStringLiteral("tell application \"Bank X\""),
        QStringLiteral("  tell document 1"),
        QStringLiteral("    set acc to accounts"),
        QStringLiteral("    if (count of acc) is 0 then error number -128"),
        QStringLiteral("    if (count of acc) > 1 then"),
        QStringLiteral("      set accountNames to id of every account"),
        QStringLiteral("      set chosenName to (choose from list accountNames with prompt ")
            + quotedAppleScriptString(order.chooseAccountPrompt) + QStringLiteral(" OK button name ")
            + quotedAppleScriptString(QStringLiteral("OK")) + QStringLiteral(" cancel button name ")
            + quotedAppleScriptString(order.cancelTitle) + QStringLiteral(")"),
        QStringLiteral("      if chosenName is false then error number -128"),
        QStringLiteral("      set sourceAccount to first account whose name is chosenName as string"),
        QStringLiteral("    else"),
        QStringLiteral("      set sourceAccount to first account"),
        QStringLiteral("    end if"),
        QStringLiteral("    create order cent ") + QString::number(order.cents)
            + QStringLiteral(" currency \"EUR\" source account sourceAccount subject one ")
            + quotedAppleScriptString(order.subjectOne) + QStringLiteral(" subject two ")
            + quotedAppleScriptString(order.subjectTwo) + QStringLiteral(" client name ")
            + quotedAppleScriptString(order.payee) + QStringLiteral(" client number ")
            + quotedAppleScriptString(order.iban) + QStringLiteral(" country \"DE\" type \"sepatransfer\""),
        QStringLiteral("  end tell"),
        QStringLiteral("end tell"),
    };
    return lines.join(u'\n');
}

std::optional<BankXAlert> bankXAlertForError(int number)
{
    switch (number) {
    case -128:
        return std::nullopt;
    case -1743:
    case -1744:
        return BankXAlert{QStringLiteral("error.applescript.bankx.permission"), true};
    case -600:
        return BankXAlert{QStringLiteral("error.applescript.bankx.notrunning"), false};
    default:
        // Also takes 0, for a host that gave no number, and kBankXCompileFailed.
        return BankXAlert{QStringLiteral("error.applescript.bankx"), false};
    }
}

} // namespace kelvara

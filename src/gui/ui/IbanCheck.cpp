#include "gui/ui/IbanCheck.h"

#include "core/foundation/logging/MxLogger.h"

namespace kelvara {

namespace {

IbanCheck &registeredCheck()
{
    static IbanCheck check;
    return check;
}

} // namespace

void setIbanCheck(IbanCheck check)
{
    registeredCheck() = std::move(check);
}

const IbanCheck &ibanCheck()
{
    return registeredCheck();
}

bool isAcceptableIbanText(const QString &text, const IbanCheck &check)
{
    if (text.isEmpty())
        return true;
    if (!check) {
        static bool warned = false;
        if (!std::exchange(warned, true))
            log.warning(QStringLiteral("#iban No IBAN check registered: IBAN fields accept any text"));
        return true;
    }
    return check(text);
}

IbanTextValidator::IbanTextValidator(std::function<const IbanCheck &()> check, QObject *parent)
    : QValidator(parent), m_check(std::move(check))
{
}

QValidator::State IbanTextValidator::validate(QString &input, int &position) const
{
    (void)position;
    return isAcceptableIbanText(input, m_check()) ? Acceptable : Intermediate;
}

} // namespace kelvara

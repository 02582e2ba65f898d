/*
 * Decides whether an IBAN field's text may stand, by the field's own check or else the
 * application's, and wraps such a decision as a Qt validator.
 */
#include "gui/ui/IbanCheck.h"

#include "core/foundation/text/StringHelpers.h"
#include "core/foundation/types/ValueTransformerServices.h"

namespace kelvara {

bool isValidIbanText(const QString &text)
{
    const std::shared_ptr<const ValueTransformerServices> services = ValueTransformerServices::shared();
    return !services->isValidIBAN || services->isValidIBAN(stripAllBlanks(text.toUpper()));
}

bool isAcceptableIbanText(const QString &text, const IbanCheck &check)
{
    if (text.isEmpty())
        return true;
    // The field's own check gets the text as typed; only isValidIbanText() changes it to upper
    // case and strips blanks first.
    return check ? check(text) : isValidIbanText(text);
}

IbanTextValidator::IbanTextValidator(std::function<bool(const QString &text)> isAcceptable, QObject *parent)
    : QValidator(parent), m_isAcceptable(std::move(isAcceptable))
{
}

QValidator::State IbanTextValidator::validate(QString &input, int &position) const
{
    (void)position;
    return m_isAcceptable(input) ? Acceptable : Intermediate;
}

} // namespace kelvara

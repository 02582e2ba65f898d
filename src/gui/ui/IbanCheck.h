#pragma once

#include <QString>
#include <QValidator>

#include <functional>

namespace kelvara {

// Whether a text is a valid IBAN. The check itself belongs to the payments
// area; the IBAN fields only ask it. The application registers it once at
// launch (setIbanCheck()); a field may be given its own.
using IbanCheck = std::function<bool(const QString &text)>;

// The check the IBAN fields use when they have none of their own. Main
// thread only.
void setIbanCheck(IbanCheck check);
const IbanCheck &ibanCheck();

// What an IBAN field may end its editing with: an empty text, or one the
// check accepts. Without any check every text is accepted, and a warning
// says once that IBAN fields go unchecked.
bool isAcceptableIbanText(const QString &text, const IbanCheck &check);

// The validator of the IBAN fields: any text may be typed (so the user can
// correct it), but only an acceptable one (isAcceptableIbanText()) counts
// as finished input, so the field reports no finished editing while the
// text is not a valid IBAN. The check is asked each time: the field's own
// when it has one, else the registered one.
class IbanTextValidator : public QValidator
{
    Q_OBJECT

public:
    IbanTextValidator(std::function<const IbanCheck &()> check, QObject *parent);

    State validate(QString &input, int &position) const override;

private:
    std::function<const IbanCheck &()> m_check;
};

} // namespace kelvara

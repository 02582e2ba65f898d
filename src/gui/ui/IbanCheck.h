#pragma once

#include <QString>
#include <QValidator>

#include <functional>

namespace kelvara {

// Whether a text is a valid IBAN. The check itself belongs to the payments
// area; the IBAN fields only ask it.
using IbanCheck = std::function<bool(const QString &text)>;

// The application's IBAN check, the one the value transformers use
// (ValueTransformerServices::isValidIBAN, installed by the launch), asked
// with the text in upper case without white space. Every text passes while
// no check is installed. Any thread, as the services allow.
bool isValidIbanText(const QString &text);

// What an IBAN field may end its editing with: an empty text, or one that
// `check` accepts (the application's check when `check` is empty).
bool isAcceptableIbanText(const QString &text, const IbanCheck &check);

// The validator of the IBAN fields: any text may be typed (so the user can
// correct it), but only an acceptable one counts as finished input, so the
// field reports no finished editing while the text is not a valid IBAN.
class IbanTextValidator : public QValidator
{
    Q_OBJECT

public:
    // `isAcceptable` is asked each time (the field's check may change).
    IbanTextValidator(std::function<bool(const QString &text)> isAcceptable, QObject *parent);

    State validate(QString &input, int &position) const override;

private:
    std::function<bool(const QString &text)> m_isAcceptable;
};

} // namespace kelvara

#pragma once

#include "gui/ui/IbanCheck.h"
#include "gui/ui/MVTextField.h"

namespace kelvara {

// A text field for an IBAN that cannot be left while its text is not a
// valid IBAN: Tab stays, Return ends nothing, and a click elsewhere gives
// the focus straight back; an empty text can be left. The binding hears of
// a finished edit only for an acceptable text (the field's validator).
// Switching to another window or a pop-up is not leaving.
//
// The placeholder the field had when editing began is put back when editing
// ends, replacing one shown meanwhile (setDynamicPlaceholderString()).
//
// The check is the field's own when set, else the application's
// (isValidIbanText()). Main thread only.
class MVIBANTextField : public MVTextField
{
    Q_OBJECT

public:
    explicit MVIBANTextField(QWidget *parent = nullptr);

    void setOwnIbanCheck(IbanCheck check) { m_check = std::move(check); }
    // Empty, or a valid IBAN.
    bool isValidObject(const QString &text) const { return isAcceptableIbanText(text, m_check); }

protected:
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void textDidBeginEditing(const std::function<void()> &handling) override;
    void textDidEndEditing(const std::function<void()> &handling) override;

private:
    IbanCheck m_check;
    QString m_oldPlaceholderString;
};

// Takes the keyboard focus back into `field` on the next turn of the event
// loop, unless it is gone, hidden or disabled by then.
void keepEditing(QWidget *field);

} // namespace kelvara

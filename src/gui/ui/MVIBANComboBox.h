#pragma once

#include "gui/ui/IbanCheck.h"

#include <QComboBox>

namespace kelvara {

// An editable combo box for an IBAN (the proposals are known IBANs of the
// contact) with the rules of MVIBANTextField: it cannot be left while its
// text is neither empty nor a valid IBAN, and the placeholder it had when
// editing began is put back when editing ends. Main thread only.
class MVIBANComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit MVIBANComboBox(QWidget *parent = nullptr);

    void setOwnIbanCheck(IbanCheck check) { m_check = std::move(check); }
    bool isValidObject(const QString &text) const { return isAcceptableIbanText(text, m_check); }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    IbanCheck m_check;
    bool m_isEditing = false;
    QString m_oldPlaceholderString;
};

} // namespace kelvara

#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;

namespace kelvara {

class Library;
class SettingsSchema;

// The "banking" tab of the library settings: the library owner's account as
// SEPA debitor (name, IBAN, BIC), which the bank panel writes into transfer
// files. A field's typed text is stored unchanged into the library's
// settings record once its editing ends (TypedEditCommit), as one undoable
// edit (an emptied field stores "", no trimming); the library saves it. The
// BIC is the exception: it is typed in capitals without blanks, and one a
// bank would refuse (not 8 or 11 characters of the right kinds) is not
// stored, the message below it says why. The fields follow every change of
// the record. Main thread.
class SepaSettingsView final : public QWidget
{
    Q_OBJECT
public:
    explicit SepaSettingsView(std::shared_ptr<Library> library, QWidget *parent = nullptr);

    QLineEdit &nameField() const { return *m_name; }
    QLineEdit &ibanField() const { return *m_iban; }
    QLineEdit &bicField() const { return *m_bic; }
    // The message shown below the BIC while it is not valid.
    QLabel &bicProblem() const { return *m_bicProblem; }

private:
    SettingsSchema *settings() const;
    void redraw();

    std::weak_ptr<Library> m_library;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_iban = nullptr;
    QLineEdit *m_bic = nullptr;
    QLabel *m_bicProblem = nullptr;
};

} // namespace kelvara

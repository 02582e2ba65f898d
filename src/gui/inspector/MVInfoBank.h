#pragma once

#include "gui/inspector/BankingApplications.h"
#include "gui/inspector/MxInfoPanel.h"

#include "core/foundation/threading/NotificationCenter.h"
#include "core/payments/BankXHandOff.h"
#include "core/payments/SepaCreditTransfer.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QMenu;
class QToolButton;

namespace kelvara {

class MVTextField;
class UserDefaults;

// Pays the document: its IBAN (the contact's shown as placeholder and used
// when the document has none), a pay button with the chosen target's icon,
// a menu of payment targets when there is more than one, and a help button.
//
// Targets, in menu order: the banking applications installed here (desktop
// entries named after their ids; Bank X only where a script host for it is
// installed, and then only for a German IBAN in euro), then "sepa" (a SEPA
// credit-transfer file saved where the user chooses) and "sepa_qr" (an EPC
// QR code in a popup beside the pay button). The choice is the user default
// "MVPrefPayAppID", shared by every library; choosing a target pays at once.
// The viewer's "mx_shouldPerformPayment" pays with the text the user
// selected as the reason.
class MVInfoBank : public MxInfoPanel
{
    Q_OBJECT
public:
    static inline const QString kPayAppKey = QStringLiteral("MVPrefPayAppID");

    explicit MVInfoBank(QObject *parent = nullptr);
    ~MVInfoBank() override;

    // --- Seams (the program's defaults unless a test sets them) -------------------
    UserDefaults *defaults = nullptr; // null: the standard defaults
    // The script host of Bank X; unset: Bank X is never offered.
    BankXScriptRunner bankXRunner;
    // Shows an alert (message, informative text, buttons); the answer is the
    // index of the button chosen. Default: a sheet on the panel's window.
    std::function<void(const QString &message, const QString &informativeText, const QStringList &buttons,
                       std::function<void(int)> done)>
        showAlert;
    // Asks where to save the SEPA file (suggested name); unset: a save dialog.
    std::function<void(const QString &suggestedName, std::function<void(const QString &path)> chosen)> askForSaveFile;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // Opens a help or settings link; default: the desktop's application.
    std::function<void(const QString &url)> openLink;

    // --- Controls ------------------------------------------------------------------
    MVTextField *ibanField() const { return m_ibanField; }
    QToolButton *button() const { return m_button; }
    QToolButton *menuButton() const { return m_menuButton; }
    QWidget *dropdownView() const { return m_dropdownView; }
    QFrame *popover() const { return m_popover; }
    const QImage &image() const { return m_image; }
    bool hasMenu() const { return m_hasMenu; }
    QMenu *paymentMenu() const { return m_menu; }

    // The document's IBAN when not empty, else its contact's; nothing without.
    std::optional<QString> iban() const;
    // The target ids of the menu, in order.
    QStringList paymentTargets() const;

    void updatePaymentMenu();
    void changePaymentTarget(const QString &id);
    void startPayment();
    // `MVInfoBank.performPayment`: the dispatch to the stored target.
    void performPayment(const std::optional<QString> &reason);

    void paymentWithSEPA(const std::optional<QString> &reason);
    void paymentWithSEPACode();
    void paymentWithBankX(const std::optional<QString> &reason);

    void refresh() override;

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override;
    QSet<QString> observedEntities() const override { return {QStringLiteral("ContactSchema")}; }
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;

private:
    UserDefaults &userDefaults() const;
    QString storedTarget() const;
    bool offersBankX() const;
    std::optional<QString> templateReason() const;
    void alert(const QString &message, const QString &informativeText, const QStringList &buttons = {},
               std::function<void(int)> done = {});
    void endEditing();
    // The alert that tells why no SEPA file is made (`detail`: the schema's
    // complaints, for a file it refuses).
    void tellSepaProblem(SepaError problem, const QString &detail);
    void openHelp();
    void commitIban();
    void showPopover();

    MVTextField *m_ibanField = nullptr;
    QToolButton *m_button = nullptr;
    QToolButton *m_menuButton = nullptr;
    QWidget *m_dropdownView = nullptr;
    QToolButton *m_helpButton = nullptr;
    QMenu *m_menu = nullptr;
    QFrame *m_popover = nullptr;
    QLabel *m_imageView = nullptr;
    QImage m_image;
    bool m_hasMenu = false;
    NotificationToken m_paymentRequest;
};

} // namespace kelvara

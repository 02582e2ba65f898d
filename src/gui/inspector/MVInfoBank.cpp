/*
 * Fills an inspector panel from which the shown document is paid, using its own IBAN or its
 * contact's. updatePaymentMenu() lists the targets that fit the document and keeps the stored
 * target id, the menu and the pay button's icon in step. A click on the pay button, a menu choice
 * and a payment notification all end in performPayment(), which reads the stored id and hands over
 * to a SEPA file, a QR code popup, a script or a link for another banking application. A menu
 * choice therefore has to be stored before its payment starts.
 */
#include "gui/inspector/MVInfoBank.h"

#include "core/exporter/TemplateTokens.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentDisplay.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsSchema.h"
#include "core/payments/BankPaymentTexts.h"
#include "core/payments/MxIBAN.h"
#include "core/payments/PaymentQRCodeImage.h"
#include "core/payments/ProjectionPaymentInfo.h"
#include "core/payments/SepaCreditTransfer.h"
#include "gui/ui/LinkOpener.h"
#include "gui/ui/MVAlert.h"
#include "gui/ui/MVTextField.h"
#include "gui/ui/WindowEditing.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvara {
namespace {

// These ids are the data of the menu entries and also the values stored under kPayAppKey, so they
// must stay stable. After a renaming, a stored old id would match no entry, and
// updatePaymentMenu() would replace it with the first target.
const QString kSepa = QStringLiteral("sepa");
const QString kSepaQR = QStringLiteral("sepa_qr");
const QString kBankX = QStringLiteral("de.ash.bankx");

QIcon targetIcon(const QString &resource)
{
    return QIcon(QStringLiteral(":/inspector/") + resource + QStringLiteral(".svg"));
}

// The library settings, on the tab where the debitor account is entered.
void showBankingSettings()
{
    // The first post picks the settings node in the tree, the second the tab within it, so they
    // are sent in this order.
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr,
                                             {{QStringLiteral("uid"), QStringLiteral("settings")}});
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectLibrarySettingsTab), nullptr,
                                             {{QStringLiteral("tab"), QStringLiteral("banking")}});
}

} // namespace

MVInfoBank::MVInfoBank(QObject *parent) : MxInfoPanel(parent)
{
    // Setting this callback to an empty function turns the help and settings links off, because
    // its callers test it before use.
    openLink = [](const QString &url) { openURLString(url); };
}

MVInfoBank::~MVInfoBank()
{
    // The panel can be destroyed while it still observes payment requests, so the registration is
    // ended here as well as in removeRepresentedObjectObservers().
    NotificationCenter::defaultCenter().removeObserver(m_paymentRequest);
    // The popup is a child of the pay button. Deleting it here also takes it off the button's list
    // of children, so the button does not delete it a second time.
    delete m_popover;
}

UserDefaults &MVInfoBank::userDefaults() const
{
    return defaults ? *defaults : UserDefaults::standard();
}

QString MVInfoBank::storedTarget() const
{
    // Gives an empty string when nothing is stored, which performPayment() takes as "no target
    // chosen".
    return userDefaults().value(kPayAppKey).toString();
}

QWidget *MVInfoBank::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(4);
    layout->addWidget(captionLabel(QStringLiteral("Bank"), content()));
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    m_ibanField = new MVTextField(content());
    m_ibanField->setObjectName(QStringLiteral("iban"));
    m_button = new QToolButton(content());
    m_button->setObjectName(QStringLiteral("pay"));
    m_button->setIconSize(QSize(20, 20));
    m_button->setToolTip(lc(QStringLiteral("Pay now")));
    // The menu button sits in a wrapper of its own so that updatePaymentMenu() can show or hide
    // the whole dropdown part at once.
    m_dropdownView = new QWidget(content());
    auto *dropdown = new QHBoxLayout(m_dropdownView);
    dropdown->setContentsMargins(0, 0, 0, 0);
    m_menuButton = new QToolButton(m_dropdownView);
    m_menuButton->setObjectName(QStringLiteral("paymentTargets"));
    m_menuButton->setAccessibleName(lc(QStringLiteral("Choose Payment Method")));
    m_menuButton->setArrowType(Qt::DownArrow);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    // The button already draws a down arrow through its arrow type. Without this style, Qt would
    // add its own menu indicator beside it once a menu is set.
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    dropdown->addWidget(m_menuButton);
    m_helpButton = new QToolButton(content());
    m_helpButton->setText(QStringLiteral("?"));
    m_helpButton->setObjectName(QStringLiteral("bankingHelp"));
    row->addWidget(m_ibanField, 1);
    row->addWidget(m_button);
    row->addWidget(m_dropdownView);
    row->addWidget(m_helpButton);
    layout->addLayout(row);

    connect(m_button, &QToolButton::clicked, this, &MVInfoBank::startPayment);
    connect(m_helpButton, &QToolButton::clicked, this, &MVInfoBank::openHelp);
    // editingFinished comes on Return and again when the field loses focus. commitIban() clears
    // the modified flag, so the second signal changes nothing.
    connect(m_ibanField, &QLineEdit::editingFinished, this, &MVInfoBank::commitIban);

    // Measured after all rows are in the layout, then fixed. Controls added below this point would
    // not be counted in the panel's height.
    const int height = content()->sizeHint().height();
    view->resize(view->width(), height);
    view->setFixedHeight(height);
    return view;
}

QSet<QString> MVInfoBank::observedKeys() const
{
    return {QStringLiteral("iban"), QStringLiteral("contact"), QStringLiteral("currencyCode"),
            QStringLiteral("confirmed")};
}

void MVInfoBank::addRepresentedObjectObservers()
{
    MxInfoPanel::addRepresentedObjectObservers();
    QPointer<MVInfoBank> self = this;
    // The callback holds a guarded pointer, since a notification may be delivered after the panel
    // is gone. A payload that is missing or not a string is ignored, so such a request starts no
    // payment.
    m_paymentRequest = NotificationCenter::defaultCenter().addObserver(
        QString(mx_shouldPerformPayment), nullptr, NotificationCenter::Delivery::Main,
        [self](const Notification &notification) {
            const QVariant text = notification.userInfo.value(QStringLiteral("object"));
            if (self && text.typeId() == QMetaType::QString)
                self->performPayment(text.toString());
        });
    // The targets depend on the document's IBAN and currency, and refresh() does not touch the
    // menu, so it is rebuilt here.
    updatePaymentMenu();
}

void MVInfoBank::removeRepresentedObjectObservers()
{
    // Swapping in an empty token means that the destructor, or a second call, does not pass on a
    // registration that has already ended.
    NotificationCenter::defaultCenter().removeObserver(std::exchange(m_paymentRequest, {}));
    MxInfoPanel::removeRepresentedObjectObservers();
}

std::optional<QString> MVInfoBank::iban() const
{
    const DocumentSchema *shown = document();
    if (!shown)
        return std::nullopt;
    // An empty string counts as no IBAN, both here and for the contact, so a document with ""
    // still falls through to the contact's number.
    if (const std::optional<QString> own = shown->iban(); own && !own->isEmpty())
        return own;
    if (const ContactSchema *contact = mxContact(*shown)) {
        if (const std::optional<QString> theirs = contact->iban(); theirs && !theirs->isEmpty())
            return theirs;
    }
    return std::nullopt;
}

void MVInfoBank::refresh()
{
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    // A refresh can arrive while the user is typing. The text is left alone only if the field has
    // the focus and was changed by the user; setText() would otherwise overwrite the input and
    // reset the modified flag.
    if (!m_ibanField->hasFocus() || !m_ibanField->isModified())
        m_ibanField->setText(shown->iban().value_or(QString()));
    m_ibanField->setReadOnly(isLocked());
    // The placeholder is visible only while the document has no IBAN of its own, and in that case
    // iban() yields the contact's. The plain label appears when both are lacking.
    m_ibanField->setPlaceholderText(iban().value_or(lc(QStringLiteral("IBAN"))));
}

void MVInfoBank::commitIban()
{
    const DocumentSchema *shown = document();
    if (!shown || !m_ibanField->isModified())
        return;
    // Cleared before refresh() runs, because refresh() skips a focused field that still counts as
    // modified. With "DE12" stored and " DE12 " typed, no edit is made, but the field is rewritten
    // without the spaces.
    m_ibanField->setModified(false);
    const QString typed = m_ibanField->text().trimmed();
    if (typed != shown->iban().value_or(QString())) {
        edit(lc(QStringLiteral("IBAN")), [&](DocumentSchema &document) {
            // An emptied field stores no value instead of an empty string, and payments then use
            // the contact's IBAN.
            document.setIban(typed.isEmpty() ? std::nullopt : std::optional<QString>(typed));
        });
    }
    refresh();
    // The new IBAN can change which targets are offered, as offersBankX() looks at its country
    // prefix.
    updatePaymentMenu();
}

bool MVInfoBank::offersBankX() const
{
    const DocumentSchema *shown = document();
    if (!shown || !bankXRunner)
        return false;
    // The document's own currency wins over the default one. The prefix test is case-sensitive and
    // uses the effective IBAN: a contact's "DE…" in EUR qualifies, while "AT…" in EUR or "DE…" in
    // CHF does not.
    const QString currency = mxCurrencyCode(*shown).value_or(defaultCurrencyCode(*shown));
    return iban().value_or(QString()).startsWith(QStringLiteral("DE")) && currency == QStringLiteral("EUR");
}

QStringList MVInfoBank::paymentTargets() const
{
    QStringList targets;
    for (const QString &id : bankingApplicationIDs()) {
        if (id == kBankX && !offersBankX())
            continue;
        if (locateBankingApplication(id))
            targets.append(id);
    }
    // These two are added without a condition, so the list has at least two entries even when no
    // banking application is found.
    targets << kSepa << kSepaQR;
    return targets;
}

void MVInfoBank::updatePaymentMenu()
{
    view();
    refresh();
    const QString stored = storedTarget();
    if (!m_menu) {
        m_menu = new QMenu(m_menuButton);
        m_menu->setObjectName(QStringLiteral("paymentMenu"));
    }
    // Clearing deletes the actions the menu owns, together with their connections, so the entries
    // do not pile up when the menu is rebuilt for another document or IBAN.
    m_menu->clear();
    bool matched = false;
    for (const QString &id : paymentTargets()) {
        QString title;
        QIcon icon;
        if (id == kSepa) {
            title = lc(QStringLiteral("SEPA"));
            icon = targetIcon(QStringLiteral("sepa"));
        } else if (id == kSepaQR) {
            title = lc(QStringLiteral("SEPA QR Code"));
            icon = targetIcon(QStringLiteral("qr"));
        } else {
            // The application is looked up again for its name and icon. If it can no longer be
            // found, its entry is left out.
            const std::optional<BankingApplication> application = locateBankingApplication(id);
            if (!application)
                continue;
            title = application->name;
            icon = application->icon;
        }
        QAction *item = m_menu->addAction(icon, title);
        item->setData(id);
        connect(item, &QAction::triggered, this, [this, id] { changePaymentTarget(id); });
        if (id == stored) {
            m_button->setIcon(icon);
            matched = true;
        }
    }
    const QList<QAction *> items = m_menu->actions();
    // A stored id that is not among the entries gives way to the first entry, in the defaults as
    // well as on the button. The icon and the target of the next click would otherwise differ.
    // With "sepa_qr" stored, the match above is found and the defaults are not written.
    if (!matched && !items.isEmpty()) {
        m_button->setIcon(items.first()->icon());
        userDefaults().setValue(kPayAppKey, items.first()->data().toString());
    }
    m_hasMenu = items.size() > 1;
    m_dropdownView->setVisible(m_hasMenu);
    m_menuButton->setMenu(m_hasMenu ? m_menu : nullptr);
}

void MVInfoBank::changePaymentTarget(const QString &id)
{
    if (id.isEmpty())
        userDefaults().remove(kPayAppKey);
    else
        userDefaults().setValue(kPayAppKey, id);
    // The id has to be stored by now: updatePaymentMenu() reads it to choose the icon, and
    // startPayment() reaches performPayment(), which reads it to choose the way of paying. If an
    // empty id removed the entry, the menu update stores the first target again.
    updatePaymentMenu();
    startPayment();
}

std::optional<QString> MVInfoBank::templateReason() const
{
    DocumentSchema *shown = document();
    // The settings are a plain pointer obtained from the library, so the shared pointer is held
    // until the template has been read.
    const std::shared_ptr<Library> owner = library();
    const SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
    const std::optional<QString> reasonTemplate = settings ? settings->sTemplateBankReason() : std::nullopt;
    if (!shown || !reasonTemplate)
        return std::nullopt;
    return stringForObject(TemplateObject{shown, {}}, *reasonTemplate);
}

void MVInfoBank::startPayment()
{
    if (!document())
        return;
    performPayment(templateReason());
}

void MVInfoBank::openHelp()
{
    if (openLink)
        openLink(bankingHelpURL());
}

void MVInfoBank::performPayment(const std::optional<QString> &given)
{
    const std::optional<QString> reason = remittanceText(given);
    const QString target = storedTarget();
    // Without a target there is nothing to dispatch to, so the user is taken to the help page,
    // even if no document is shown.
    if (target.isEmpty()) {
        openHelp();
        return;
    }
    DocumentSchema *shown = document();
    if (!shown)
        return;
    // This test asks for equality where the next one asks for a prefix. A prefix test here would
    // also catch "sepa_qr" and make a file instead of a code.
    if (target == kSepa) {
        paymentWithSEPA(reason);
        return;
    }
    if (target.startsWith(kSepaQR)) {
        paymentWithSEPACode();
        return;
    }
    if (target.startsWith(kBankX)) {
        paymentWithBankX(reason);
        return;
    }
    // The stored application may have been removed since the menu was built, so this can come back
    // empty; the link is then not opened.
    const std::optional<BankingApplication> application = locateBankingApplication(target);
    const QString name = mxPaymentName(*shown).value_or(QString());
    const QString payee = iban().value_or(QString());
    // One family of ids has its own link format and takes the gross amount as it is. The others
    // get it as text, with "0" when the document yields none.
    const QString url = target.startsWith(QStringLiteral("com.syniumsoftware.ifinance"))
                            ? iFinanceTransferURL(name, payee, shown->gross(), reason)
                            : bankSinglePaymentURL(name, payee, grossString(*shown).value_or(QStringLiteral("0")),
                                                   reason);
    log.info(QStringLiteral("Starting payment request with URL: ") + url);
    if (!application) {
        if (target.startsWith(QStringLiteral("com.syniumsoftware.ifinance")))
            log.warning(QStringLiteral("Banking app ") + target + QStringLiteral(" is not installed"));
        return;
    }
    if (!openURLWithApplication(*application, url))
        log.warning(QStringLiteral("Banking app ") + target + QStringLiteral(" could not be started"));
}

void MVInfoBank::alert(const QString &message, const QString &informativeText, const QStringList &buttons,
                       std::function<void(int)> done)
{
    // Callers that pass no buttons get a single OK button. This is settled before the callback is
    // tried, so a replacement sees the same titles as the sheet.
    const QStringList titles = buttons.isEmpty() ? QStringList{lc(QStringLiteral("OK"))} : buttons;
    if (showAlert) {
        showAlert(message, informativeText, titles, std::move(done));
        return;
    }
    auto *sheet = new MVAlert;
    sheet->setText(message);
    sheet->setInformativeText(informativeText);
    sheet->setIcon(QMessageBox::Warning);
    for (const QString &title : titles)
        sheet->addButtonWithTitle(title);
    QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    // The sheet's response is turned into an index counted from zero: the first button gives 0,
    // the second 1. The callers' handlers rely on this numbering.
    sheet->beginSheetModalForWindow(window, [done = std::move(done)](int response) {
        if (done)
            done(response - MVAlert::kAlertFirstButtonReturn);
    });
}

void MVInfoBank::endEditing()
{
    // Uses the view only if it already exists, so ending an edit does not create one.
    if (QWidget *shownView = viewIfLoaded(); shownView && shownView->window())
        mxEndEditing(shownView->window());
}

void MVInfoBank::tellSepaProblem(SepaError problem, const QString &detail)
{
    endEditing();
    const auto openBankingSettings = [](int chosen) {
        if (chosen == 0)
            showBankingSettings();
    };
    // There is no default branch, so a new SepaError value needs a case of its own here; without
    // one the user would see no alert.
    switch (problem) {
    case SepaError::setupMissing:
        alert(lc(QStringLiteral("SEPA Setup")), lc(QStringLiteral("bank.sepa.requiredFieldsHint")),
              {lc(QStringLiteral("Open settings"))}, openBankingSettings);
        return;
    case SepaError::bicInvalid:
        alert(lc(QStringLiteral("bank.sepa.bicInvalidTitle")), lc(QStringLiteral("bank.sepa.bicInvalid")),
              {lc(QStringLiteral("Open settings"))}, openBankingSettings);
        return;
    case SepaError::ibanMissing:
        alert(lc(QStringLiteral("IBAN is missing")), lc(QStringLiteral("bank.iban.requiredForSepa")));
        return;
    case SepaError::ibanInvalid:
        alert(lc(QStringLiteral("bank.iban.notValidTitle")), lc(QStringLiteral("bank.iban.notValid")));
        return;
    case SepaError::amountMissing:
        alert(lc(QStringLiteral("bank.amount.missingTitle")), lc(QStringLiteral("bank.amount.missing")));
        return;
    case SepaError::templateUnreadable:
    case SepaError::schemaInvalid:
        // Nothing is saved: a file the bank's check refuses helps nobody.
        log.warning(QStringLiteral("The SEPA file was not made: ") + detail);
        // The alert shows at most the first three lines of the detail, while the log entry above
        // holds all of it. Of five complaints, the user sees lines one to three.
        alert(lc(QStringLiteral("bank.sepa.invalidFileTitle")),
              lc(QStringLiteral("bank.sepa.invalidFile")) + QStringLiteral("\n\n") + detail.section(u'\n', 0, 2));
        return;
    }
}

// Gathers the transfer, checks it, fills the template and only then asks where to save. Each
// failure returns before the save dialog, so no path is asked for a file that cannot be made.
void MVInfoBank::paymentWithSEPA(const std::optional<QString> &reason)
{
    DocumentSchema *shown = document();
    const std::shared_ptr<Library> owner = library();
    const SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
    if (!shown || !settings)
        return;
    SepaTransfer transfer;
    transfer.creditorName = mxPaymentName(*shown);
    transfer.creditorIban = iban().value_or(QString());
    transfer.debitorName = settings->sSepaDebitorName().value_or(QString());
    transfer.debitorIban = settings->sSepaDebitorIBAN().value_or(QString());
    transfer.debitorBic = settings->sSepaDebitorBIC();
    transfer.currency = mxCurrencyCode(*shown).value_or(defaultCurrencyCode(*shown));
    transfer.reason = reason;
    transfer.gross = shown->gross();

    // Checked before the template is read, so that missing or wrong entries get an alert of their
    // own instead of a schema complaint.
    if (const std::optional<SepaError> problem = sepaTransferProblem(transfer)) {
        tellSepaProblem(*problem, QString());
        return;
    }
    const std::optional<QString> templateText = sepaTemplate(sepaTemplateName(defaultCurrencyCode(*shown)));
    if (!templateText) {
        log.warning(QStringLiteral("The SEPA template cannot be read"));
        return;
    }
    const Result<QString> xml = sepaCreditTransferXml(*templateText, transfer, freshSepaIdentifiers(), now());
    if (!xml) {
        // The error's code is converted straight to SepaError, so sepaCreditTransferXml() has to
        // report its failures with values of that enum.
        tellSepaProblem(SepaError(xml.error().code), xml.error().message);
        return;
    }
    log.info(QStringLiteral("Result XML: ") + xml.value());
    endEditing();

    QPointer<MVInfoBank> self = this;
    const QString text = xml.value();
    // The path arrives after this method has returned, so the function owns a copy of the text and
    // holds the panel through a guarded pointer. An empty path, or a panel that is gone, means
    // nothing is written.
    auto write = [self, text](const QString &path) {
        if (path.isEmpty() || !self)
            return;
        if (const Result<void> written = writeFileAtomically(path, text.toUtf8()); !written) {
            log.warning(QStringLiteral("The SEPA file could not be written: ") + written.error().message);
            self->alert(lc(QStringLiteral("bank.sepa.writeFailed")), written.error().message);
        }
    };
    const QString suggested = lc(QStringLiteral("sepa")) + QStringLiteral(".xml");
    if (askForSaveFile) {
        askForSaveFile(suggested, write);
        return;
    }
    QWidget *window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    auto *dialog = new QFileDialog(window, QString(), suggested, QStringLiteral("XML (*.xml)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("xml"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, write);
    // open() returns at once and the file is written from the fileSelected signal. The dialog
    // deletes itself when it closes, so no pointer to it is kept.
    dialog->open();
}

void MVInfoBank::paymentWithSEPACode()
{
    // The previous code is dropped first. If drawing fails below, showPopover() then shows its
    // message instead of the code of an earlier payment.
    m_image = QImage();
    DocumentSchema *shown = document();
    if (!shown)
        return;
    const std::optional<QString> normalized = normalizedIBAN(iban());
    if (!normalized) {
        alert(lc(QStringLiteral("bank.iban.notValidTitle")), lc(QStringLiteral("bank.iban.notValid")));
        return;
    }
    const QString currency = mxCurrencyCode(*shown).value_or(defaultCurrencyCode(*shown));
    ProjectionPaymentInfo info;
    info.creditor = mxPaymentName(*shown).value_or(QStringLiteral("NOTPROVIDED"));
    info.iban = *normalized;
    // EPC codes carry amounts in euro only. For another currency the amount is not set, so a gross
    // of 100 CHF does not turn into 100 EUR.
    if (currency == QStringLiteral("EUR"))
        info.amount = shown->gross();
    info.reference = remittanceText(templateReason());
    const std::optional<QString> text = info.epcQRCodeText();
    const std::optional<QImage> image = text ? paymentQRCodeImage(*text, 12) : std::nullopt;
    if (image)
        m_image = *image;
    else
        log.warning(QStringLiteral("Could not draw the payment QR code"));
    showPopover();
}

void MVInfoBank::showPopover()
{
    // Built on first use and kept for later payments; the steps after this block renew its content
    // each time.
    if (!m_popover) {
        m_popover = new QFrame(m_button, Qt::Popup);
        m_popover->setObjectName(QStringLiteral("paymentCodePopover"));
        m_popover->setFrameShape(QFrame::StyledPanel);
        auto *layout = new QVBoxLayout(m_popover);
        m_imageView = new QLabel(m_popover);
        m_imageView->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_imageView);
    }
    // Shown at half its pixels: the code stays sharp on a dense screen and
    // fits beside the inspector.
    m_imageView->setPixmap(m_image.isNull() ? QPixmap()
                                            : QPixmap::fromImage(m_image.scaledToWidth(
                                                  std::min(m_image.width(), 320), Qt::FastTransformation)));
    m_imageView->setText(m_image.isNull() ? lc(QStringLiteral("Could not draw the payment QR code")) : QString());
    // Resized after the content is set, because the popup may hold an image or a line of text. An
    // image 400 pixels wide is shown at 320, one 200 wide keeps its width. The popup's top left
    // corner goes to the button's top right.
    m_popover->adjustSize();
    m_popover->move(m_button->mapToGlobal(QPoint(m_button->width(), 0)));
    m_popover->show();
}

void MVInfoBank::paymentWithBankX(const std::optional<QString> &reason)
{
    // Editing is ended before the document is read, so a change stored by that step is still part
    // of the order.
    endEditing();
    DocumentSchema *shown = document();
    if (!shown)
        return;
    const std::optional<QString> payee = iban();
    if (!payee || payee->isEmpty()) {
        alert(lc(QStringLiteral("IBAN is missing")), lc(QStringLiteral("bank.iban.requiredForBankX")));
        return;
    }
    const std::array<QString, 4> lines = paymentReasonLines(reason);
    BankXOrder order;
    order.cents = bankXCents(shown->gross());
    // The order has two subject lines, so only the first two of the four reason lines are used.
    order.subjectOne = lines[0];
    order.subjectTwo = lines[1];
    order.payee = mxPaymentName(*shown).value_or(QString());
    order.iban = *payee;
    order.chooseAccountPrompt = lc(QStringLiteral("bank.bankx.chooseAccount"));
    order.cancelTitle = lc(QStringLiteral("Cancel"));
    const QString script = bankXScript(order);
    log.debug(QStringLiteral("Bank X script:\n") + script);
    if (!bankXRunner) {
        log.warning(QStringLiteral("Bank X: the script could not be created"));
        alert(lc(QStringLiteral("Pay now")), lc(QStringLiteral("error.applescript.bankx")),
              {lc(QStringLiteral("OK")), lc(QStringLiteral("error.alert.help"))});
        return;
    }
    const std::optional<BankXScriptError> error = bankXRunner(script);
    if (!error)
        return;
    // A failed compilation and a failed run are logged differently, and -128 is not logged at all.
    // The alert is looked up separately below, where a failed compilation is passed as 0.
    if (error->number == kBankXCompileFailed)
        log.warning(QStringLiteral("Bank X: the script could not be created"));
    else if (error->number != -128)
        log.warning(QStringLiteral("Bank X script error (%1): %2").arg(error->number).arg(error->description));
    const std::optional<BankXAlert> shownAlert =
        bankXAlertForError(error->number == kBankXCompileFailed ? 0 : error->number);
    if (!shownAlert)
        return;
    // The order of the titles fixes the indexes used in the handler: 0 is OK, 1 is help and 2 is
    // the system settings. The third is appended last, so help keeps index 1 whether or not it is
    // there.
    QStringList buttons{lc(QStringLiteral("OK")), lc(QStringLiteral("error.alert.help"))};
    if (shownAlert->showsSettingsButton)
        buttons.append(lc(QStringLiteral("error.applescript.opensystemsettings")));
    QPointer<MVInfoBank> self = this;
    alert(lc(QStringLiteral("Pay now")), lc(shownAlert->messageKey), buttons, [self](int chosen) {
        if (!self || !self->openLink)
            return;
        if (chosen == 1)
            self->openLink(bankingHelpURL());
        else if (chosen == 2)
            self->openLink(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"));
    });
}

} // namespace kelvara

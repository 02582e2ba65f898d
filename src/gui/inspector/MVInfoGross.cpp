/*
 * Shows the gross, net and foreign amount of the document in an inspector panel and writes what
 * the user enters back to it. refresh() carries values from the document into the widgets;
 * commitGross(), commitAmount() and chooseCurrency() carry them back through edit() and then
 * refresh, so a field ends up showing the stored value in its formatted form. The modified flag of
 * the text fields joins the two directions: a refresh leaves a focused, modified field alone, and
 * a commit does nothing unless the flag is set. The currency menu is filled when it opens, and the
 * foreign row is hidden or shown as the currency changes.
 */
#include "gui/inspector/MVInfoGross.h"

#include "core/documents/LibraryCurrencies.h"
#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/MVValueTransformers.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentSchema.h"
#include "core/model/ValueTexts.h"
#include "gui/inspector/InfoTextPanels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace kelvara {

std::optional<Decimal> typedAmount(const QString &text)
{
    // An empty field means no amount rather than zero, so clearing a field hands std::nullopt to
    // the setter.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return MVDecimalTransformer::decimalFromTypedText(text);
}

// --- Controls ---------------------------------------------------------------------

MVInfoGrossTextField::MVInfoGrossTextField(QWidget *parent) : MVTextField(parent)
{
    setTextMargins(0, 0, kMarginRight, 0);
    // Without tracking, move events come only while a mouse button is held, and the cursor would
    // not change on hovering.
    setMouseTracking(true);
}

void MVInfoGrossTextField::mouseMoveEvent(QMouseEvent *event)
{
    // In a field 200 pixels wide the I-beam shows for x below 152 and the arrow from there on.
    setCursor(event->position().x() < width() - kMarginRight ? Qt::IBeamCursor : Qt::ArrowCursor);
    MVTextField::mouseMoveEvent(event);
}

void MVInfoGrossTextField::resizeEvent(QResizeEvent *event)
{
    MVTextField::resizeEvent(event);
    // The child is looked up by name at each resize, so it may be added after construction, and a
    // field without one works too. In a field 200 pixels wide it takes the strip from 152 to 200
    // over the full height.
    if (auto *currency = findChild<QWidget *>(QStringLiteral("currency"), Qt::FindDirectChildrenOnly))
        currency->setGeometry(width() - kMarginRight, 0, kMarginRight, height());
}

MVInfoGrossCurrencyButton::MVInfoGrossCurrencyButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A child widget without its own cursor shows its parent's, here the I-beam of the text field.
    setCursor(Qt::ArrowCursor);
    // A click on the currency must not take the focus, as that would end the editing in the gross
    // field.
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                 "QToolButton::menu-indicator { image: none; width: 0; }"));
}

// --- Panel ------------------------------------------------------------------------

MVInfoGross::MVInfoGross(QObject *parent) : MxInfoPanel(parent) {}

MVInfoGross::~MVInfoGross()
{
    // The panel may go while it still observes a document; the observer must not outlive it.
    NotificationCenter::defaultCenter().removeObserver(m_highlight);
}

QWidget *MVInfoGross::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 6, 0, 4);
    layout->setSpacing(2);

    auto *captions = new QHBoxLayout;
    QLabel *grossCaption = captionLabel(QStringLiteral("Gross"), content());
    QLabel *netCaption = captionLabel(QStringLiteral("Net"), content());
    captions->addWidget(grossCaption, 3);
    captions->addWidget(netCaption, 2);
    layout->addLayout(captions);

    auto *amounts = new QHBoxLayout;
    m_gross = new MVInfoGrossTextField(content());
    m_gross->setObjectName(QStringLiteral("gross"));
    m_gross->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_currency = new MVInfoGrossCurrencyButton(m_gross);
    // MVInfoGrossTextField::resizeEvent() finds the button by this name; under another it would
    // not be placed over the margin.
    m_currency->setObjectName(QStringLiteral("currency"));
    m_currency->setMenu(new QMenu(m_currency));
    // Filling at each opening keeps the offered codes and the check mark current without observing
    // either.
    connect(m_currency->menu(), &QMenu::aboutToShow, this, &MVInfoGross::fillCurrencyMenu);
    m_net = new QLabel(content());
    m_net->setObjectName(QStringLiteral("net"));
    m_net->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_net->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grossCaption->setBuddy(m_gross);
    netCaption->setBuddy(m_net);
    amounts->addWidget(m_gross, 3);
    amounts->addWidget(m_net, 2);
    layout->addLayout(amounts);

    m_foreignRow = new QWidget(content());
    auto *foreign = new QHBoxLayout(m_foreignRow);
    foreign->setContentsMargins(0, 0, 0, 0);
    m_amount = new MVTextField(m_foreignRow);
    m_amount->setObjectName(QStringLiteral("amount"));
    m_amount->setAccessibleName(lc(QStringLiteral("Amount in Foreign Currency")));
    m_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_details = new QLabel(m_foreignRow);
    m_details->setObjectName(QStringLiteral("grossDetails"));
    m_details->setForegroundRole(QPalette::PlaceholderText);
    foreign->addWidget(m_amount, 3);
    foreign->addWidget(m_details, 2);
    layout->addWidget(m_foreignRow);
    layout->addStretch(1);

    connect(m_gross, &QLineEdit::editingFinished, this, &MVInfoGross::commitGross);
    connect(m_amount, &QLineEdit::editingFinished, this, &MVInfoGross::commitAmount);

    // The panel starts at the foreign height, with the foreign row visible, until updateHeight()
    // knows the document's currency.
    view->resize(view->width(), kForeignHeight);
    view->setFixedHeight(kForeignHeight);
    return view;
}

QSet<QString> MVInfoGross::observedKeys() const
{
    return {QStringLiteral("gross"),        QStringLiteral("tax"),          QStringLiteral("amount"),
            QStringLiteral("currencyCode"), QStringLiteral("exchangeRate"), QStringLiteral("exchangeRateDate"),
            QStringLiteral("confirmed"),    QStringLiteral("doctype")};
}

void MVInfoGross::addRepresentedObjectObservers()
{
    MxInfoPanel::addRepresentedObjectObservers();
    // The handler holds the field weakly, so a notification that arrives after the field is gone
    // does nothing. The pointer is taken here, so the field must exist by now to be highlighted.
    QPointer<MVInfoGrossTextField> field = m_gross;
    m_highlight = NotificationCenter::defaultCenter().addObserver(
        QString(mx_shouldUpdateValueHighlights), nullptr, NotificationCenter::Delivery::Main,
        [field](const Notification &notification) {
            // A notification without user info leaves the background as it is; one without a
            // colour for "gross" passes on an invalid QColor.
            if (!field || notification.userInfo.isEmpty())
                return;
            const std::optional<QColor> color = highlightColor(notification.userInfo, QStringLiteral("gross"));
            setFieldBackground(field, color.value_or(QColor()));
        });
}

void MVInfoGross::removeRepresentedObjectObservers()
{
    // The exchange leaves an empty token behind, so the destructor does not remove the same
    // observer again.
    NotificationCenter::defaultCenter().removeObserver(std::exchange(m_highlight, {}));
    MxInfoPanel::removeRepresentedObjectObservers();
}

void MVInfoGross::updateHeight()
{
    const DocumentSchema *shown = document();
    // Before the view is loaded m_foreignRow is still null, and there is no height to set.
    if (!shown || !viewIfLoaded())
        return;
    const bool domestic = mxIsDefaultCurrency(*shown);
    m_foreignRow->setVisible(!domestic);
    setPanelHeight(domestic ? kDomesticHeight : kForeignHeight);
}

void MVInfoGross::refresh()
{
    // Asking for the view first makes sure the widgets used below exist.
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    const bool locked = isLocked();
    // Text being typed survives a refresh set off by another change, such as a new tax. setText()
    // also resets the modified flag, so a value put in here does not count as typed.
    if (!m_gross->hasFocus() || !m_gross->isModified())
        m_gross->setText(amountText(shown->gross()));
    if (!m_amount->hasFocus() || !m_amount->isModified())
        m_amount->setText(amountText(shown->amount()));
    m_net->setText(amountText(mxNet(*shown)));
    const QString code = mxCurrencyCode(*shown).value_or(QString());
    const QString library = defaultCurrencyCode(*shown);
    m_currency->setText(code.isEmpty() ? QStringLiteral("???") : code);
    m_currency->setEnabled(!locked);
    m_gross->setReadOnly(locked);
    m_amount->setReadOnly(locked);
    const std::optional<Decimal> rate = shown->exchangeRate();
    // For a library currency EUR and a document in USD this reads "EUR · 1 USD = " and the rate.
    // Without a usable rate or a currency code only the library currency is shown.
    m_details->setText(rate && !rate->isNaN() && !code.isEmpty()
                           ? QStringLiteral("%1 · 1 %2 = %3")
                                 .arg(library, code,
                                      MVExchangeTransformer().transformedValue(QVariant::fromValue(*rate)).toString())
                           : library);
    updateHeight();
}

QStringList MVInfoGross::currencies() const
{
    QStringList codes;
    if (const std::shared_ptr<Context> moc = context()) {
        for (const QVariant &code : supportedCurrencies(moc.get()))
            codes.append(code.toString());
    }
    return codes;
}

void MVInfoGross::fillCurrencyMenu()
{
    QMenu *menu = m_currency->menu();
    menu->clear();
    const DocumentSchema *shown = document();
    const QString current = shown ? mxCurrencyCode(*shown).value_or(QString()) : QString();
    for (const QString &code : currencies()) {
        if (code == QStringLiteral("---")) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(code);
        action->setCheckable(true);
        action->setChecked(code == current);
        // The code is captured by value, as the list it comes from is gone by the time the action
        // is triggered.
        connect(action, &QAction::triggered, this, [this, code] { chooseCurrency(code); });
    }
}

void MVInfoGross::chooseCurrency(const QString &code)
{
    const DocumentSchema *shown = document();
    // Choosing the current currency makes no edit. A document without a currency compares as an
    // empty code, so a real code counts as a change.
    if (!shown || mxCurrencyCode(*shown).value_or(QString()) == code)
        return;
    edit(lc(QStringLiteral("Currency")), [&](DocumentSchema &document) { setMxCurrencyCode(document, code); });
    refresh();
}

void MVInfoGross::commitGross()
{
    const DocumentSchema *shown = document();
    // editingFinished also comes when the focus merely passes through the field. Without this test
    // the formatted text would be read back and could replace a more precise stored value.
    if (!shown || !m_gross->isModified())
        return;
    // Return leaves the focus in the field, and refresh() skips a focused field that is still
    // modified; the flag must be cleared first for the formatted amount to appear.
    m_gross->setModified(false);
    const std::optional<Decimal> typed = typedAmount(m_gross->text());
    // Two missing amounts compare equal, so emptying an already empty gross makes no edit.
    if (typed != shown->gross())
        edit(lc(QStringLiteral("Gross")), [&](DocumentSchema &document) { setMxGross(document, typed); });
    refresh();
}

namespace {

// amount / gross as the exchange rate, its day cleared, when both are above
// zero; false (nothing changed) otherwise.
bool deriveExchangeRate(DocumentSchema &document)
{
    const std::optional<Decimal> gross = document.gross();
    const std::optional<Decimal> amount = document.amount();
    if (!gross || !amount || gross->isNaN() || amount->isNaN() || *gross <= Decimal(0) || *amount <= Decimal(0))
        return false;
    document.setExchangeRateDate(std::nullopt);
    // An amount of 90 for a gross of 100 gives 0.9, the library currency's worth of one unit of
    // the document's currency, as the details label reads it.
    document.setExchangeRate(mxDecimalNumberByDividingBy(*amount, *gross));
    return true;
}

} // namespace

void MVInfoGross::commitAmount()
{
    const DocumentSchema *shown = document();
    if (!shown || !m_amount->isModified())
        return;
    m_amount->setModified(false);
    const std::optional<Decimal> typed = typedAmount(m_amount->text());
    // An unchanged amount leaves the exchange rate alone too, even when amount / gross would give
    // another one.
    if (typed != shown->amount()) {
        // The typed amount and the rate it gives are one step.
        edit(lc(QStringLiteral("Amount")), [&](DocumentSchema &document) {
            document.setAmount(typed);
            // The result is not needed: a cleared or zero amount is still stored, and the rate and
            // its day stay as they were.
            deriveExchangeRate(document);
        });
    }
    refresh();
}

void MVInfoGross::doSetAmount()
{
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    const std::optional<Decimal> gross = shown->gross();
    const std::optional<Decimal> amount = shown->amount();
    // The same conditions as in deriveExchangeRate(), tested beforehand so that no edit is begun
    // that would change nothing.
    if (!gross || !amount || gross->isNaN() || amount->isNaN() || *gross <= Decimal(0) || *amount <= Decimal(0))
        return;
    edit(lc(QStringLiteral("Exchange Rate")), [](DocumentSchema &document) { deriveExchangeRate(document); });
}

} // namespace kelvara

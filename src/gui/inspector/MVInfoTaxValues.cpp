/*
 * Shows a document's tax sum with one row per tax rate from the settings, and writes the rows'
 * amounts back as tax details. m_localTaxValues stands between the two, keyed by
 * formattedTaxRate(): reloadTaxValues() fills it from the document, showRowValues() shows it,
 * takeRowText() puts a typed amount in, and doRefreshTaxes() writes it out and updates the sum. A
 * rate's button goes through doQuickSet() instead, which replaces all tax values by a single one
 * worked out from the gross. Rows are built when observation of a document begins and deleted when
 * it ends, and m_rates keeps their rates in the same order.
 */
#include "gui/inspector/MVInfoTaxValues.h"

#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/TaxDetails.h"
#include "core/model/ValueTexts.h"
#include "gui/inspector/InfoTextPanels.h"
#include "gui/inspector/MVInfoGross.h"
#include "gui/ui/WindowEditing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace kelvara {

// A rate as a whole number of ten-thousandths, used as map key and in field names: 19 gives
// "190000" and 7.7 gives "77000". Rates that agree to four decimals share a key. NaN has no such
// number and keeps its own text.
QString formattedTaxRate(const Decimal &rate)
{
    if (rate.isNaN())
        return rate.toString();
    return (rate * Decimal(10000)).rounded(0, Decimal::RoundingMode::Plain).toString();
}

QString taxRateTitle(const Decimal &rate)
{
    return rate.toString() + QStringLiteral("\u2009%");
}

MVTaxButton::MVTaxButton(QWidget *parent) : QPushButton(parent)
{
    setCursor(Qt::ArrowCursor);
    // A click leaves the focus in the row being typed in, which is why doQuickSet() ends the
    // editing itself.
    setFocusPolicy(Qt::NoFocus);
}

MVInfoTaxValues::MVInfoTaxValues(QObject *parent) : MxInfoPanel(parent) {}

MVInfoTaxValues::~MVInfoTaxValues()
{
    NotificationCenter::defaultCenter().removeObserver(m_highlight);
}

// No value means there are no settings to read, and callers then change nothing; an empty list
// means settings without rates, for which the caption is hidden.
std::optional<QList<Decimal>> MVInfoTaxValues::taxRates() const
{
    const std::shared_ptr<Library> owner = library();
    SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
    if (!settings)
        return std::nullopt;
    return mxTaxRatesList(*settings);
}

QWidget *MVInfoTaxValues::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(4);
    auto *sumRow = new QHBoxLayout;
    m_sumLabel = captionLabel(QStringLiteral("Tax"), content());
    // Hidden without rates, the caption keeps its place: the sum stays as
    // wide as the rates' fields below it.
    QSizePolicy captionPolicy = m_sumLabel->sizePolicy();
    captionPolicy.setRetainSizeWhenHidden(true);
    m_sumLabel->setSizePolicy(captionPolicy);
    m_sum = new QLineEdit(content());
    m_sum->setObjectName(QStringLiteral("taxSum"));
    m_sum->setReadOnly(true);
    m_sum->setFocusPolicy(Qt::NoFocus);
    m_sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The same right margin as in the rows' fields, so the sum lines up with the amounts below it.
    m_sum->setTextMargins(0, 0, MVInfoGrossTextField::kMarginRight, 0);
    sumRow->addWidget(m_sumLabel, 1);
    sumRow->addWidget(m_sum, 2);
    layout->addLayout(sumRow);
    m_container = new QWidget(content());
    m_container->setObjectName(QStringLiteral("valueContainer"));
    auto *rows = new QVBoxLayout(m_container);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    layout->addWidget(m_container);
    layout->addStretch(1);
    view->resize(view->width(), kBaseHeight);
    view->setFixedHeight(kBaseHeight);
    return view;
}

QSet<QString> MVInfoTaxValues::observedKeys() const
{
    return {QStringLiteral("tax"), QStringLiteral("taxDetailsJson"), QStringLiteral("currencyCode"),
            QStringLiteral("confirmed")};
}

void MVInfoTaxValues::addRepresentedObjectObservers()
{
    // The view must be loaded first: the observer takes m_sum and buildRows() fills m_container.
    view();
    QPointer<QLineEdit> field = m_sum;
    m_highlight = NotificationCenter::defaultCenter().addObserver(
        QString(mx_shouldUpdateValueHighlights), nullptr, NotificationCenter::Delivery::Main,
        [field](const Notification &notification) {
            if (!field)
                return;
            const std::optional<QColor> color = highlightColor(notification.userInfo, QStringLiteral("tax"));
            setFieldBackground(field, color.value_or(QColor()));
        });
    // Amounts left from the previous document must go, or they could be shown and written for this
    // one.
    m_localTaxValues.clear();
    buildRows();
    MxInfoPanel::addRepresentedObjectObservers();
}

void MVInfoTaxValues::removeRepresentedObjectObservers()
{
    NotificationCenter::defaultCenter().removeObserver(std::exchange(m_highlight, {}));
    MxInfoPanel::removeRepresentedObjectObservers();
    if (m_container) {
        // A row that loses the focus while it goes must not write.
        for (MVTextField *field : rowFields())
            disconnect(field, nullptr, this, nullptr);
        // Deleted at once rather than later, since rowFields() and rowButtons() search the
        // container and would still find old rows when the next ones are built.
        for (QWidget *row : m_container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete row;
    }
    // Goes together with the rows, as a row's index is also its index here.
    m_rates.clear();
}

void MVInfoTaxValues::buildRows()
{
    reloadTaxValues();
    const std::optional<QList<Decimal>> rates = taxRates();
    if (!rates)
        return;
    m_sumLabel->setVisible(!rates->isEmpty());
    setPanelHeight(kRowHeight * int(rates->size()) + kBaseHeight);
    auto *rows = static_cast<QVBoxLayout *>(m_container->layout());
    // Rates beyond kMaxRows get no row, but reloadTaxValues() and doRefreshTaxes() go through the
    // whole list, so their amounts are kept when a row is edited.
    for (int i = 0; i < std::min<int>(int(rates->size()), kMaxRows); ++i) {
        const Decimal &rate = rates->at(i);
        m_rates.append(rate);
        auto *row = new QWidget(m_container);
        row->setFixedHeight(kRowHeight);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 1, 0, 1);
        auto *button = new MVTaxButton(row);
        button->setText(taxRateTitle(rate));
        // Tags count from 1: the first row has tag 1, and doQuickSet() takes one off to find its
        // rate.
        button->setProperty("tag", i + 1);
        connect(button, &QPushButton::clicked, this, [this, i] { doQuickSet(i + 1); });
        auto *field = new MVInfoGrossTextField(row);
        field->setObjectName(QStringLiteral("tax-") + formattedTaxRate(rate));
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The typed amount must be in m_localTaxValues before doRefreshTaxes() runs, since that
        // writes the map and not the fields.
        connect(field, &QLineEdit::editingFinished, this, [this, i] {
            takeRowText(i);
            doRefreshTaxes();
        });
        auto *currency = new QLabel(field);
        // The name serves twice: the field places the label over its margin by it, and
        // showRowValues() finds the label to set the code.
        currency->setObjectName(QStringLiteral("currency"));
        currency->setForegroundRole(QPalette::PlaceholderText);
        currency->setAlignment(Qt::AlignCenter);
        line->addWidget(button, 1);
        line->addWidget(field, 2);
        rows->addWidget(row);
    }
    showRowValues();
}

QList<MVTaxButton *> MVInfoTaxValues::rowButtons() const
{
    return m_container ? m_container->findChildren<MVTaxButton *>() : QList<MVTaxButton *>();
}

QList<MVTextField *> MVInfoTaxValues::rowFields() const
{
    // Found in the order the rows were added, so that position i belongs to m_rates.at(i).
    return m_container ? m_container->findChildren<MVTextField *>() : QList<MVTextField *>();
}

void MVInfoTaxValues::setLocalTax(const std::optional<Decimal> &amount, const Decimal &rate)
{
    // No amount removes the entry instead of storing zero; a missing key is later shown as an
    // empty field and written as no value.
    if (amount)
        m_localTaxValues.insert(formattedTaxRate(rate), *amount);
    else
        m_localTaxValues.remove(formattedTaxRate(rate));
}

void MVInfoTaxValues::reloadTaxValues(const QString &forUid)
{
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    // An empty uid stands for whichever document is shown; the uid of another one is ignored.
    if (!forUid.isEmpty() && forUid != shown->uid())
        return;
    const std::optional<QList<Decimal>> rates = taxRates();
    if (!rates)
        return;
    for (const Decimal &rate : *rates)
        setLocalTax(taxForRate(*shown, rate.toDouble()), rate);
}

void MVInfoTaxValues::takeRowText(int index)
{
    const QList<MVTextField *> fields = rowFields();
    if (index < 0 || index >= fields.size() || index >= m_rates.size())
        return;
    setLocalTax(typedAmount(fields.at(index)->text()), m_rates.at(index));
    // Otherwise showRowValues() would take the text as still being typed and not format it while
    // the field has the focus.
    fields.at(index)->setModified(false);
}

void MVInfoTaxValues::doRefreshTaxes()
{
    const DocumentSchema *shown = document();
    if (!shown || isLocked())
        return;
    const std::optional<QList<Decimal>> rates = taxRates();
    if (!rates)
        return;
    // A copy, because a refresh during the edit would reload m_localTaxValues from the
    // half-written document and lose the typed amounts not yet written.
    const QMap<QString, Decimal> values = m_localTaxValues;
    edit(lc(QStringLiteral("Tax")), [&](DocumentSchema &document) {
        for (const Decimal &rate : *rates) {
            const auto found = values.constFind(formattedTaxRate(rate));
            // Each rate is written, not just the edited one; a rate without an entry is passed on
            // without a value.
            mxSetTaxDetailWithPercent(document, rate,
                                      found == values.cend() ? std::nullopt : std::optional<Decimal>(*found));
        }
        // The sum comes last, after the details it is taken from are in place.
        mxTaxUpdateSum(document);
    });
    refresh();
}

void MVInfoTaxValues::doQuickSet(int tag)
{
    if (isLocked())
        return;
    // A row amount still being typed reaches the document first.
    if (QWidget *shownView = viewIfLoaded(); shownView && shownView->window())
        mxEndEditing(shownView->window());
    const std::optional<QList<Decimal>> rates = taxRates();
    // The rates are read anew and may have changed since the rows were built, so the tag is
    // checked against the present list.
    if (!rates || tag < 1 || tag > rates->size())
        return;
    const DocumentSchema *shown = document();
    if (!shown || !shown->gross() || shown->gross()->isNaN())
        return;
    const Decimal rate = rates->at(tag - 1);
    const std::optional<Decimal> tax = taxFromGrossWithRate(*shown->gross(), rate);
    if (!tax)
        return;
    // Half a cent goes to the even neighbour: 2.345 becomes 2.34 and 2.355 becomes 2.36.
    const Decimal rounded = tax->rounded(2, Decimal::RoundingMode::Bankers);
    edit(lc(QStringLiteral("Tax")), [&](DocumentSchema &document) {
        // Old values go first, in the same edit, so that the chosen rate is the only one left when
        // the sum is updated.
        removeAllTaxValues(document);
        mxSetTaxDetailWithPercent(document, rate, rounded);
        mxTaxUpdateSum(document);
    });
    refresh();
}

void MVInfoTaxValues::showRowValues()
{
    const DocumentSchema *shown = document();
    const QString currency = shown ? mxCurrencyCode(*shown).value_or(QString()) : QString();
    const QList<MVTextField *> fields = rowFields();
    const bool locked = isLocked();
    for (qsizetype i = 0; i < fields.size() && i < m_rates.size(); ++i) {
        MVTextField *field = fields.at(i);
        // An amount being typed stays; a focused field without changes is still brought up to
        // date.
        if (!field->hasFocus() || !field->isModified()) {
            const auto found = m_localTaxValues.constFind(formattedTaxRate(m_rates.at(i)));
            field->setText(found == m_localTaxValues.cend() ? QString() : amountText(*found));
        }
        field->setReadOnly(locked);
        if (auto *label = field->findChild<QLabel *>(QStringLiteral("currency")))
            label->setText(currency);
    }
    for (MVTaxButton *button : rowButtons())
        button->setEnabled(!locked);
}

void MVInfoTaxValues::refresh()
{
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    m_sum->setText(amountText(shown->tax()));
    // The map is reloaded before the rows are shown from it. Text still being typed is not in the
    // map yet, so reloading does not lose it.
    reloadTaxValues();
    showRowValues();
}

} // namespace kelvara

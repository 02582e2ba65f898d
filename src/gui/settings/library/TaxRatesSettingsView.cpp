/*
 * Shows the library's tax rates as a flow of chips and turns typing and clicks into edits of the
 * settings record. Both edits go the same way: copy the map out of the record, change the copy,
 * write the whole map back through editSettings(), then call refresh(). The refresh leads to
 * showRates(), which builds the chips from the record, not from what was typed. The capsule with
 * the input field is made once in the constructor and kept through each rebuild.
 */
#include "gui/settings/library/TaxRatesSettingsView.h"

#include "core/create/TaxRateInput.h"
#include "core/foundation/text/Localization.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "gui/ui/FlowLayout.h"
#include "gui/settings/library/AppHelp.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvara {
namespace {

// A capsule in grey at 20 % opacity, as the chips are drawn.
const char kChipStyle[] = "QFrame#taxRateChip { background: rgba(128, 128, 128, 51); border-radius: 10px; }";

QToolButton *symbolButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAutoRaise(true);
    // Without focus of its own, a click on the button leaves the cursor in the field being typed
    // in.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QFrame *makeCapsule(QWidget *parent)
{
    auto *capsule = new QFrame(parent);
    // The name has to match the selector in kChipStyle, or the capsule gets no background. The
    // selector also keeps the style off the widgets inside.
    capsule->setObjectName(QStringLiteral("taxRateChip"));
    capsule->setStyleSheet(QString::fromLatin1(kChipStyle));
    return capsule;
}

} // namespace

TaxRatesSettingsView::TaxRatesSettingsView(std::shared_ptr<Library> library, QWidget *parent)
    : LibrarySettingsForm(std::move(library), parent)
{
    setObjectName(QStringLiteral("taxRates"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 4);
    m_chips = new QWidget(content);
    m_chips->setMinimumWidth(240);
    m_flow = new FlowLayout(m_chips);
    column->addWidget(m_chips);

    m_inputCapsule = makeCapsule(m_chips);
    auto *row = new QHBoxLayout(m_inputCapsule);
    row->setContentsMargins(8, 0, 8, 4);
    row->setSpacing(2);
    m_input = new QLineEdit(m_inputCapsule);
    m_input->setObjectName(QStringLiteral("newTaxRate"));
    m_input->setFrame(false);
    m_input->setStyleSheet(QStringLiteral("background: transparent"));
    m_input->setPlaceholderText(lc(QStringLiteral("s.taxRatesPlaceholder")));
    m_input->setFixedWidth(130);
    m_input->setAccessibleName(lc(QStringLiteral("s.taxRatesLabel")));
    connect(m_input, &QLineEdit::returnPressed, this, &TaxRatesSettingsView::addTypedRate);
    QToolButton *plus = symbolButton(QStringLiteral("+"), QStringLiteral("addTaxRate"), m_inputCapsule);
    connect(plus, &QToolButton::clicked, this, &TaxRatesSettingsView::addTypedRate);
    row->addWidget(m_input);
    row->addWidget(plus);
    m_flow->addWidget(m_inputCapsule);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppHelpLabel(lc(QStringLiteral("s.taxRatesLabel")), QStringLiteral("settaxrates"), content));
    // Registered before the first refresh(), which is what fills the new form.
    onRefresh([this](const SettingsSchema &settings) { showRates(settings); });
    refresh();
}

void TaxRatesSettingsView::addTypedRate()
{
    SettingsSchema *record = settings();
    if (!record)
        return;
    QMap<QString, TaxRate> rates = mxTaxRates(*record);
    QString typed = m_input->text();
    // A refused text ends here, before the record or the field is touched.
    if (!addTaxRate(rates, typed))
        return;
    // The field takes over `typed` as addTaxRate() left it, and only once the edit went through.
    if (editSettings(lc(QStringLiteral("s.taxRatesLabel")), [&](SettingsSchema &s) { setMxTaxRates(s, rates); }))
        m_input->setText(typed);
    refresh();
}

void TaxRatesSettingsView::removeRate(const QString &key)
{
    SettingsSchema *record = settings();
    if (!record)
        return;
    QMap<QString, TaxRate> rates = mxTaxRates(*record);
    // A key that is not in the map removes nothing; the set is then written back as it was.
    rates.remove(key);
    editSettings(lc(QStringLiteral("s.taxRatesLabel")), [&](SettingsSchema &s) { setMxTaxRates(s, rates); });
    refresh();
}

QStringList TaxRatesSettingsView::chipTexts() const
{
    QStringList texts;
    // findChildren() lists children in the order they were made, and showRates() makes the chips
    // in display order.
    for (const QLabel *label : m_chips->findChildren<QLabel *>(QStringLiteral("taxRateText")))
        texts.append(label->text());
    return texts;
}

void TaxRatesSettingsView::showRates(const SettingsSchema &settings)
{
    const QMap<QString, TaxRate> rates = mxTaxRates(settings);
    // The map sorts its keys as text, which puts "19" before "7"; the chips need the order by
    // rate, 7 before 19.
    const QStringList keys = taxRateKeysByRate(rates);
    QStringList shown;
    for (const QString &key : keys)
        shown.append(key + u'=' + taxRatePillText(rates.value(key)));
    // Each entry joins key and chip text, so a change of either, or of the order, forces a
    // rebuild. When nothing differs, the chips stay as they are.
    if (shown == m_shownKeys)
        return;
    m_shownKeys = shown;
    // The chips go, the input capsule stays last.
    while (m_flow->count() > 0) {
        // takeAt() hands over the layout item alone, so the chip widget has to be deleted
        // separately. The input capsule loses its item but lives on, and is added again after the
        // new chips.
        QLayoutItem *item = m_flow->takeAt(0);
        if (item->widget() != m_inputCapsule)
            delete item->widget();
        delete item;
    }
    for (const QString &key : keys) {
        QFrame *chip = makeCapsule(m_chips);
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 3, 8, 3);
        row->setSpacing(2);
        auto *text = new QLabel(taxRatePillText(rates.value(key)), chip);
        text->setObjectName(QStringLiteral("taxRateText"));
        QToolButton *remove = symbolButton(QStringLiteral("\u2715"), QStringLiteral("removeTaxRate"), chip);
        remove->setAccessibleName(key);
        connect(remove, &QToolButton::clicked, this, [this, key] { removeRate(key); });
        row->addWidget(text);
        row->addWidget(remove);
        m_flow->addWidget(chip);
    }
    m_flow->addWidget(m_inputCapsule);
    m_chips->updateGeometry();
}

} // namespace kelvara

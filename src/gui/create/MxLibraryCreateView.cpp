/*
 * Builds every row of the creation form once and afterwards only shows, hides and refills them. A
 * user's change goes from the control to a setter of the shared StateCreate; the state's changed
 * signal then runs refresh(), which writes the state back into the controls without letting them
 * signal again. m_rowWidgets links each row key to its widgets: buildRows() fills it, and
 * refresh() uses it to set their visibility. The tax rate pills are the exception, as
 * rebuildPills() creates them anew when the rates differ from those shown.
 */
#include "gui/create/MxLibraryCreateView.h"

#include "core/create/CurrencyChoices.h"
#include "core/create/PasswordStrength.h"
#include "core/create/StateCreate.h"
#include "core/create/TaxRateInput.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/text/Localization.h"
#include "gui/ui/FlowLayout.h"
#include "gui/create/PasswordStrengthMeter.h"
#include "gui/ui/LinkOpener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace kelvara {
namespace {

constexpr int kIndent = 20;

// A capsule in grey at 20 % opacity, as the pills are drawn.
const char kPillStyle[] = "QFrame#pill { background: rgba(128, 128, 128, 51); border-radius: 10px; }";

// Without a focus policy the button stays out of the Tab order, and a click on it leaves the
// keyboard in the field being edited. An empty tool tip shows none.
QToolButton *symbolButton(const QString &text, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Return in the rate field adds the rate and stays in the form: it must not
// reach the panel's default button.
class ReturnKeyFilter : public QObject
{
public:
    // The filter is owned by `parent`. The form passes the watched field itself, so field and
    // filter go together.
    ReturnKeyFilter(QObject *parent, std::function<void()> onReturn) : QObject(parent), m_onReturn(std::move(onReturn))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends ShortcutOverride ahead of the key press, and accepting it claims the key before
        // a shortcut can take it. Only the KeyPress that follows calls m_onReturn, so one press of
        // Return adds the rate once, not twice.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                if (event->type() == QEvent::KeyPress)
                    m_onReturn();
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onReturn;
};

} // namespace

MxLibraryCreateView::MxLibraryCreateView(StateCreate &state, bool debug, QWidget *parent)
    : QWidget(parent), m_state(state), m_debug(debug)
{
    setObjectName(QStringLiteral("libraryCreateForm"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    auto *title = new QLabel(lc(QStringLiteral("new.dialogExtensionTitle")), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    m_grid = new QGridLayout();
    m_grid->setColumnStretch(1, 1);
    m_grid->setHorizontalSpacing(10);
    layout->addLayout(m_grid);
    buildRows();

    connect(&m_state, &StateCreate::changed, this, &MxLibraryCreateView::refresh);
    // The signal reports later changes only, so the first fill is done by hand. It must come after
    // buildRows(), because refresh() uses all the controls, and it hides the rows that the state
    // does not need.
    refresh();
}

// Label, control and help button take columns 0, 1 and 2 of a new line and are stored under `row`,
// so refresh() shows or hides them together. Add each row key once: a second insert would replace
// the list, and the earlier widgets would no longer follow the state.
void MxLibraryCreateView::addHelpRow(CreateFormRow row, const QString &labelKey, const QString &anchor,
                                     QWidget *control, bool indented)
{
    // rowCount() is the first index below the lines in use, so the order of the add calls is the
    // order on screen.
    const int line = m_grid->rowCount();
    auto *label = new QLabel(lc(labelKey), this);
    label->setBuddy(control);
    label->setWordWrap(true);
    if (indented)
        label->setContentsMargins(kIndent, 0, 0, 0);
    const QString link = helpURL(anchor);
    QToolButton *help = symbolButton(QStringLiteral("?"), link, this);
    connect(help, &QToolButton::clicked, this, [link] { openURLString(link); });
    m_grid->addWidget(label, line, 0);
    m_grid->addWidget(control, line, 1, Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->addWidget(help, line, 2);
    m_rowWidgets.insert(row, {label, control, help});
}

// The widget spans all three columns. An indented one is put into a holder that supplies the left
// margin, and the holder takes its place in the grid and in m_rowWidgets. Hiding the row then
// hides the holder and the control within it, and no empty inset remains.
void MxLibraryCreateView::addWideRow(CreateFormRow row, QWidget *widget, bool indented)
{
    const int line = m_grid->rowCount();
    if (indented) {
        auto *holder = new QWidget(this);
        auto *inset = new QHBoxLayout(holder);
        inset->setContentsMargins(kIndent, 0, 0, 0);
        widget->setParent(holder);
        inset->addWidget(widget);
        widget = holder;
    }
    m_grid->addWidget(widget, line, 0, 1, 3);
    m_rowWidgets.insert(row, {widget});
}

void MxLibraryCreateView::buildRows()
{
    using Row = CreateFormRow;

    m_storageType = new QComboBox(this);
    // The order matters: refresh() selects index 0 for a package and 1 for a folder, while the
    // item's data carries the value for setIsPackage().
    m_storageType->addItem(lc(QStringLiteral("s.storageTypePackage")), true);
    m_storageType->addItem(lc(QStringLiteral("s.storageTypeFolder")), false);
    // activated comes only from a choice by the user, not from setCurrentIndex(), so a refresh
    // does not write the type back.
    connect(m_storageType, &QComboBox::activated, this,
            [this](int index) { m_state.setIsPackage(m_storageType->itemData(index).toBool()); });
    addHelpRow(Row::storageType, QStringLiteral("s.storageTypeLabel"), QStringLiteral("folder"), m_storageType);

    m_currency = new QComboBox(this);
    // refresh() finds the current entry by its index in this same list, so the entries must keep
    // the list's order.
    m_currency->addItems(libraryCurrencyChoices());
    m_currency->setMaxVisibleItems(16);
    connect(m_currency, &QComboBox::activated, this,
            [this](int index) { m_state.setCurrency(m_currency->itemText(index)); });
    addHelpRow(Row::currency, QStringLiteral("s.currencyLabel"), QStringLiteral("setcurrency"), m_currency);

    addHelpRow(Row::taxRates, QStringLiteral("s.taxRatesLabel"), QStringLiteral("settaxrates"), makeTaxRateEditor());
    // addHelpRow() aligns a control to the left at its preferred size. An empty alignment lets the
    // editor fill the cell instead, so the pills get the whole column width to wrap in. Index 1 is
    // the control in the stored list of label, control and help button.
    m_grid->setAlignment(m_rowWidgets.value(Row::taxRates).at(1), Qt::Alignment());

    auto *fakeLabel = new QLabel(lc(QStringLiteral("s.fakeCountLabel")), this);
    m_fakeCount = new QSpinBox(this);
    m_fakeCount->setRange(0, 100000);
    m_fakeCount->setGroupSeparatorShown(true);
    m_fakeCount->setAlignment(Qt::AlignRight);
    m_fakeCount->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_fakeCount->setFixedWidth(80);
    fakeLabel->setBuddy(m_fakeCount);
    // valueChanged fires while the user types: entering 250 writes 2, 25 and then 250 to the
    // state, with a refresh possible after each.
    connect(m_fakeCount, &QSpinBox::valueChanged, this, [this](int value) { m_state.setFakeCount(value); });
    {
        const int line = m_grid->rowCount();
        m_grid->addWidget(fakeLabel, line, 0);
        m_grid->addWidget(m_fakeCount, line, 1, Qt::AlignRight);
        m_rowWidgets.insert(Row::fakeCount, {fakeLabel, m_fakeCount});
    }

    // toggled also fires when code calls setChecked(), which is why refresh() blocks these boxes.
    // The bound setter holds a plain pointer to the state, so the state must outlive the form;
    // `this` as context ends the connection with the form.
    const auto makeSwitch = [this](void (StateCreate::*setter)(bool)) {
        auto *box = new QCheckBox(this);
        StateCreate *state = &m_state;
        connect(box, &QCheckBox::toggled, this, std::bind_front(setter, state));
        return box;
    };
    m_stripHistory = makeSwitch(&StateCreate::setStripHistory);
    addHelpRow(Row::stripHistory, QStringLiteral("s.stripHistory"), QStringLiteral("copy"), m_stripHistory);
    m_stripOriginal = makeSwitch(&StateCreate::setStripOriginal);
    m_stripOriginal->setText(lc(QStringLiteral("s.stripOriginal")));
    addWideRow(Row::stripOriginal, m_stripOriginal, true);
    m_repairMode = makeSwitch(&StateCreate::setRepairMode);
    addHelpRow(Row::repairMode, QStringLiteral("s.repairMode"), QStringLiteral("repair"), m_repairMode, true);
    m_reimportOrphans = makeSwitch(&StateCreate::setReimportOrphans);
    addHelpRow(Row::reimportOrphans, QStringLiteral("s.reimportOrphans"), QStringLiteral("repair"),
               m_reimportOrphans, true);
    // The row is named after its label, but the switch sets the state's skipAssetCheck.
    m_skipAssetCheck = makeSwitch(&StateCreate::setSkipAssetCheck);
    addHelpRow(Row::keepMissingAssetLinks, QStringLiteral("s.keepMissingAssetLinks"), QStringLiteral("repair"),
               m_skipAssetCheck, true);
    m_openAfter = makeSwitch(&StateCreate::setOpenAfter);
    m_openAfter->setText(lc(QStringLiteral("s.openAfter")));
    addWideRow(Row::openAfter, m_openAfter);
    m_useEncryption = makeSwitch(&StateCreate::setUseEncryption);
    addHelpRow(Row::useEncryption, QStringLiteral("s.useEncryption"), QStringLiteral("encrypt"), m_useEncryption);

    const auto makePasswordField = [this](const QString &placeholderKey, void (StateCreate::*setter)(const QString &)) {
        auto *field = new QLineEdit(this);
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(lc(placeholderKey));
        // textEdited reports typing but not setText(), so refresh() can fill the password fields
        // without blocking their signals.
        connect(field, &QLineEdit::textEdited, this, std::bind_front(setter, &m_state));
        return field;
    };
    m_password = makePasswordField(QStringLiteral("s.passwordPlaceholder"), &StateCreate::setPassword);
    m_password->setObjectName(QStringLiteral("password"));
    addWideRow(Row::password, m_password, true);
    m_passwordConfirm =
        makePasswordField(QStringLiteral("s.passwordConfirmPlaceholder"), &StateCreate::setPasswordConfirm);
    m_passwordConfirm->setObjectName(QStringLiteral("passwordConfirm"));
    addWideRow(Row::passwordConfirm, m_passwordConfirm, true);
    m_meter = new PasswordStrengthMeter(this);
    addWideRow(Row::strengthMeter, m_meter, true);
    addWideRow(Row::passwordWarning, makeWarningBox());

    // Links neighbours pairwise: 13 controls give 12 calls, the first from storage type to
    // currency. It has to come last, when all the controls exist and the indented ones have been
    // moved into their holders.
    const QList<QWidget *> order = keyboardOrder();
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

// Controls of hidden rows are included, as Tab skips hidden widgets. A new control that takes the
// keyboard must be added here, or it stays outside the chain.
QList<QWidget *> MxLibraryCreateView::keyboardOrder() const
{
    return {m_storageType,    m_currency,        m_newTaxRate,     m_fakeCount, m_stripHistory,
            m_stripOriginal,  m_repairMode,      m_reimportOrphans, m_skipAssetCheck, m_openAfter,
            m_useEncryption,  m_password,        m_passwordConfirm};
}

// Stacks the pills above the input field in one widget, so the whole editor counts as a single
// control of its row. The pill area stays empty until the first refresh().
QWidget *MxLibraryCreateView::makeTaxRateEditor()
{
    auto *editor = new QWidget(this);
    auto *column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_pills = new QWidget(editor);
    m_pillLayout = new FlowLayout(m_pills);
    column->addWidget(m_pills);

    auto *input = new QFrame(editor);
    // The name is what the selector in kPillStyle matches; it confines the capsule to the frame,
    // so the field and button inside do not get one of their own.
    input->setObjectName(QStringLiteral("pill"));
    input->setStyleSheet(QString::fromLatin1(kPillStyle));
    auto *row = new QHBoxLayout(input);
    row->setContentsMargins(8, 2, 8, 4);
    m_newTaxRate = new QLineEdit(input);
    m_newTaxRate->setObjectName(QStringLiteral("newTaxRate"));
    m_newTaxRate->setFrame(false);
    m_newTaxRate->setStyleSheet(QStringLiteral("background: transparent"));
    m_newTaxRate->setPlaceholderText(lc(QStringLiteral("s.taxRatesPlaceholder")));
    m_newTaxRate->installEventFilter(new ReturnKeyFilter(m_newTaxRate, [this] { addTaxRate(); }));
    QToolButton *plus = symbolButton(QStringLiteral("+"), QString(), input);
    plus->setObjectName(QStringLiteral("addTaxRate"));
    connect(plus, &QToolButton::clicked, this, &MxLibraryCreateView::addTaxRate);
    row->addWidget(m_newTaxRate, 1);
    row->addWidget(plus);
    column->addWidget(input, 0, Qt::AlignLeft);
    return editor;
}

QWidget *MxLibraryCreateView::makeWarningBox()
{
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("passwordWarning"));
    // The alpha of 31 out of 255 gives a tint of about 12 %.
    box->setStyleSheet(
        QStringLiteral("QFrame#passwordWarning { background: rgba(255, 149, 0, 31); border-radius: 8px; }"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto *icon = new QLabel(box);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(6);
    auto *warning = new QLabel(lc(QStringLiteral("s.passwordWarning")), box);
    warning->setWordWrap(true);
    texts->addWidget(warning);
    const QString link = appWebsiteURL(QStringLiteral("/updates-22#encrypt")).toString();
    // One arg() call fills %1 and %2 in a single pass, so a percent escape such as %20 in the link
    // is not taken for a placeholder. Both texts are escaped because the label renders HTML.
    auto *more = new QLabel(QStringLiteral("<a href=\"%1\">%2 \u2197</a>")
                                .arg(link.toHtmlEscaped(), lc(QStringLiteral("s.passwordLearnMore")).toHtmlEscaped()),
                            box);
    // Mouse access alone keeps the link from taking the keyboard focus, in line with
    // keyboardOrder().
    more->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(more, &QLabel::linkActivated, this, [](const QString &url) { openURLString(url); });
    texts->addWidget(more);
    row->addLayout(texts, 1);
    return box;
}

void MxLibraryCreateView::addTaxRate()
{
    // Works on a copy, so a text that is no rate leaves the state and the field as they were.
    QMap<QString, TaxRate> rates = m_state.taxRates();
    QString typed = m_newTaxRate->text();
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function.
    if (!kelvara::addTaxRate(rates, typed))
        return;
    m_newTaxRate->setText(typed);
    m_state.setTaxRates(rates);
}

void MxLibraryCreateView::removeTaxRate(const QString &key) { m_state.removeTaxRate(key); }

void MxLibraryCreateView::rebuildPills()
{
    QMap<QString, double> shown;
    const QMap<QString, TaxRate> &rates = m_state.taxRates();
    for (auto it = rates.cbegin(); it != rates.cend(); ++it)
        shown.insert(it.key(), it->rate);
    // refresh() runs for every change of the state, also for each character of a password. With
    // the same keys and rates the existing pills stay and nothing flickers or is laid out again.
    if (shown == m_pillRates && m_pillLayout->count() == rates.size())
        return;
    m_pillRates = shown;
    while (QLayoutItem *item = m_pillLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The map iterates by key, and as text "19" sorts before "7"; the pills therefore take their
    // order from taxRateKeysByRate().
    for (const QString &key : taxRateKeysByRate(rates)) {
        auto *pill = new QFrame(m_pills);
        pill->setObjectName(QStringLiteral("pill"));
        pill->setStyleSheet(QString::fromLatin1(kPillStyle));
        auto *row = new QHBoxLayout(pill);
        row->setContentsMargins(8, 3, 4, 3);
        row->setSpacing(2);
        auto *text = new QLabel(taxRatePillText(rates.value(key)), pill);
        text->setObjectName(QStringLiteral("pillText"));
        QToolButton *remove = symbolButton(QStringLiteral("\u2715"), QString(), pill);
        connect(remove, &QToolButton::clicked, this, [this, key] { removeTaxRate(key); });
        row->addWidget(text);
        row->addWidget(remove);
        m_pillLayout->addWidget(pill);
    }
    // Tells the layout around the pill area that its preferred size may have changed, for example
    // by a new line of pills.
    m_pills->updateGeometry();
}

// Reads the labels in layout order, which is the order shown. Each pill must keep a label named
// "pillText", since the result of the search is used without a test.
QStringList MxLibraryCreateView::taxRatePillTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_pillLayout->count(); ++i) {
        if (QWidget *pill = m_pillLayout->itemAt(i)->widget())
            texts.append(pill->findChild<QLabel *>(QStringLiteral("pillText"))->text());
    }
    return texts;
}

// Worked out from the state on each call, not from the widgets' visibility, so the answer also
// holds before the window is shown.
QList<CreateFormRow> MxLibraryCreateView::shownRows() const { return visibleCreateFormRows(m_state, m_debug); }

void MxLibraryCreateView::refresh()
{
    {
        // Check boxes and the spin box signal changes made by code as well. Unblocked, the first
        // of them would call a setter in the middle of the refresh and start another one. The
        // blockers end with this scope, so the user's next change is reported again.
        const QSignalBlocker blockers[] = {
            QSignalBlocker(m_storageType), QSignalBlocker(m_currency),     QSignalBlocker(m_fakeCount),
            QSignalBlocker(m_stripHistory), QSignalBlocker(m_stripOriginal), QSignalBlocker(m_repairMode),
            QSignalBlocker(m_reimportOrphans), QSignalBlocker(m_skipAssetCheck), QSignalBlocker(m_openAfter),
            QSignalBlocker(m_useEncryption),
        };
        m_storageType->setCurrentIndex(m_state.isPackage() ? 0 : 1);
        // A currency that is not in the list gives index -1, which leaves the box without a
        // selection.
        m_currency->setCurrentIndex(int(libraryCurrencyChoices().indexOf(m_state.currency())));
        m_fakeCount->setValue(m_state.fakeCount());
        m_stripHistory->setChecked(m_state.stripHistory());
        m_stripOriginal->setChecked(m_state.stripOriginal());
        m_repairMode->setChecked(m_state.repairMode());
        m_reimportOrphans->setChecked(m_state.reimportOrphans());
        m_skipAssetCheck->setChecked(m_state.skipAssetCheck());
        m_openAfter->setChecked(m_state.openAfter());
        m_useEncryption->setChecked(m_state.useEncryption());
    }
    // setText() moves the cursor to the end. When the user types x after the a of "abc", the state
    // already holds "axbc", the texts are equal, and the cursor stays where it is.
    if (m_password->text() != m_state.password())
        m_password->setText(m_state.password());
    if (m_passwordConfirm->text() != m_state.passwordConfirm())
        m_passwordConfirm->setText(m_state.passwordConfirm());
    // The key serves only as a yes or no here: an empty one means no mismatch to report, and the
    // meter gets an empty text.
    m_meter->setStrength(m_state.passwordStrength(),
                         passwordMismatchKey(m_state.password(), m_state.passwordConfirm()).isEmpty()
                             ? QString()
                             : lc(QStringLiteral("s.passwordMismatch")));
    rebuildPills();

    const QList<CreateFormRow> shown = shownRows();
    for (auto it = m_rowWidgets.cbegin(); it != m_rowWidgets.cend(); ++it) {
        for (QWidget *widget : it.value())
            widget->setVisible(shown.contains(it.key()));
    }
    // Only the step from off to on moves the focus. While encryption stays on, typing in the
    // second password field refreshes the form too, and without m_encryptionShown each character
    // would throw the focus back to the first field. Switching off stores false, so the next
    // switch on moves the focus again.
    const bool encryptionShown = m_state.useEncryption();
    if (encryptionShown && !m_encryptionShown)
        m_password->setFocus(Qt::OtherFocusReason);
    m_encryptionShown = encryptionShown;
}

} // namespace kelvara

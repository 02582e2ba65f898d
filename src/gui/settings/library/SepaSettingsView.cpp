/*
 * Shows the name, IBAN and BIC of the library owner's account and keeps them in step with the
 * settings record. Each field is made by the constructor's addField, which ties it to one setter
 * of the record; in the other direction a LibraryRecordWatch calls redraw, which copies the record
 * into the fields not being edited. The library is held weakly, so each access locks it again, and
 * without a record the whole tab is disabled.
 */
#include "gui/settings/library/SepaSettingsView.h"

#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/payments/BankIdentifierCode.h"
#include "core/model/SettingsSchema.h"
#include "gui/settings/SettingsBlocks.h"
#include "gui/settings/library/LibraryRecordWatch.h"
#include "gui/settings/library/AppHelp.h"
#include "gui/settings/library/TypedEditCommit.h"

#include <QLabel>
#include <QLineEdit>
#include <QValidator>
#include <QVBoxLayout>

namespace kelvara {
namespace {

// A value that was never stored and a stored empty text look the same here: both give an empty
// field.
void showText(QLineEdit &field, const std::optional<QString> &value)
{
    const QString text = value.value_or(QString());
    // Keeps the cursor of the field being typed in, and what it holds
    // until its editing ends.
    if (field.text() != text && !TypedEditCommit::isEditing(&field))
        field.setText(text);
}

// A BIC as it is typed: in capitals and without blanks, the cursor kept
// where it was among the remaining characters; complete when valid or empty.
class BicValidator final : public QValidator
{
public:
    using QValidator::QValidator;

    // Never returns Invalid, which would make the line edit refuse the keystroke; an unfinished
    // BIC is Intermediate, so typing can go on.
    State validate(QString &input, int &position) const override
    {
        // Must run before input is replaced, as it counts what remains of the text left of the
        // cursor. For "de ut" with the cursor at 4, "de u" becomes "DEU" and the cursor goes to 3;
        // measured on the finished "DEUT" it would land at 4, one too far.
        position = int(normalizedBIC(input.left(position)).size());
        input = normalizedBIC(input);
        return isAcceptableBIC(input) ? Acceptable : Intermediate;
    }
};

} // namespace

SepaSettingsView::SepaSettingsView(std::shared_ptr<Library> library, QWidget *parent)
    : QWidget(parent), m_library(library)
{
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 6, 0, 6);
    rowsLayout->setSpacing(0);
    QLabel *description = SettingsBlocks::makeFooterText(lc(QStringLiteral("s.banking.description")));
    rowsLayout->addWidget(description);

    // The setter is passed as a member pointer typed after setSSepaDebitorName, so a further field
    // needs a setter of the same signature. Leaving out storable means that any text is stored.
    const auto addField = [&](const char *objectName, const QString &label, const QString &placeholder,
                              decltype(&SettingsSchema::setSSepaDebitorName) store,
                              bool (*storable)(const QString &) = nullptr) {
        auto *field = new QLineEdit;
        field->setObjectName(QString::fromLatin1(objectName));
        field->setPlaceholderText(placeholder);
        field->setAccessibleName(label);
        field->setMinimumWidth(260);
        // Captures by value, because the parameters of addField are gone long before the user
        // types.
        TypedEditCommit::forLineEdit(field, [this, label, store, storable](const QString &text) {
            // A refused text returns before any edit begins, so the record keeps its former value
            // while the field still shows what was typed.
            if (storable && !storable(text))
                return;
            editTypedValue(m_library.lock(), label, [&] {
                if (SettingsSchema *record = settings())
                    (record->*store)(text);
            });
        });
        rowsLayout->addWidget(SettingsBlocks::makeRow(label, field));
        return field;
    };
    m_name = addField("sepaName", lc(QStringLiteral("s.banking.name")), lc(QStringLiteral("s.banking.namePlaceholder")),
                      &SettingsSchema::setSSepaDebitorName);
    rowsLayout->addWidget(SettingsBlocks::makeDivider());
    m_iban = addField("sepaIban", lc(QStringLiteral("IBAN")), lc(QStringLiteral("s.banking.ibanPlaceholder")),
                      &SettingsSchema::setSSepaDebitorIBAN);
    rowsLayout->addWidget(SettingsBlocks::makeDivider());
    // A BIC a bank would refuse is not stored; the tab says why.
    m_bic = addField("sepaBic", lc(QStringLiteral("BIC")), lc(QStringLiteral("s.banking.bicPlaceholder")),
                     &SettingsSchema::setSSepaDebitorBIC, &isAcceptableBIC);
    // Only the BIC gets a validator; name and IBAN are taken as typed.
    m_bic->setValidator(new BicValidator(m_bic));
    m_bicProblem = SettingsBlocks::makeFooterText(lc(QStringLiteral("s.banking.bicInvalid")));
    m_bicProblem->setObjectName(QStringLiteral("sepaBicProblem"));
    m_bicProblem->setVisible(false);
    rowsLayout->addWidget(m_bicProblem);
    // textChanged also fires for setText, so the message is right after a redraw as well. It can
    // start hidden because the field starts empty, and an empty BIC is acceptable.
    connect(m_bic, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_bicProblem->setVisible(!isAcceptableBIC(text)); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(helpSectionAround(lc(QStringLiteral("s.banking")), QStringLiteral("setbanking"), rows));
    layout->addStretch(1);

    // Owned by this widget as its parent, so it ends with the tab and its callback cannot outlive
    // it.
    new LibraryRecordWatch(library, {QStringLiteral("SettingsSchema")}, [this] { redraw(); }, this);
    redraw();
}

// The returned pointer does not keep the library alive, since the local shared_ptr ends with this
// call. Ask for the record anew at each use and do not store the pointer.
SettingsSchema *SepaSettingsView::settings() const
{
    const std::shared_ptr<Library> library = m_library.lock();
    return library ? library->settingsShare() : nullptr;
}

void SepaSettingsView::redraw()
{
    const SettingsSchema *record = settings();
    // Without a record the fields keep their last text but can't be edited.
    setEnabled(record != nullptr);
    if (!record)
        return;
    showText(*m_name, record->sSepaDebitorName());
    showText(*m_iban, record->sSepaDebitorIBAN());
    showText(*m_bic, record->sSepaDebitorBIC());
}

} // namespace kelvara

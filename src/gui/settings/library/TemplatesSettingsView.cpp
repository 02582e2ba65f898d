/*
 * Builds one row per template (label, token field, reset button) from the table kRows and keeps
 * the fields in step with the settings record. A finished edit goes from the field through
 * TypedEditCommit to store() and into the record; a reset writes the default straight into the
 * record. Neither updates the fields itself: the record watch calls redraw(), which reads the
 * texts back. The Template value is the index into both kRows and m_fields, so enum, table and
 * field list must keep the same order.
 */
#include "gui/settings/library/TemplatesSettingsView.h"

#include "core/create/DefaultTemplates.h"
#include "core/model/TemplateText.h"
#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/model/SettingsSchema.h"
#include "gui/ui/TokenField.h"
#include "gui/settings/SettingsBlocks.h"
#include "gui/settings/library/LibraryRecordWatch.h"
#include "gui/settings/library/AppHelp.h"
#include "gui/settings/library/TypedEditCommit.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace kelvara {
namespace {

using Getter = decltype(&SettingsSchema::sTemplateExport);
using Setter = decltype(&SettingsSchema::setSTemplateExport);

// One row of the form: its names and the accessors of the record property it edits. The accessors
// are member pointers, so store(), reset() and redraw() can serve each template with the same
// code.
struct TemplateRow
{
    const char *name; // object names: the field's, and "reset" + it for the button
    // Passed through lc() for the visible label, the accessible name and the name of the edit.
    const char *label;
    // The type is taken from the export template's getter, so a property added to the table needs
    // the same signature.
    Getter get;
    Setter set;
    QString (*makeDefault)();
};

// Indexed by Template, so the entries must stand in the enum's order. A template added to the enum
// without an entry here would compile and leave null pointers in the last row.
const TemplateRow kRows[TemplatesSettingsView::templateCount] = {
    {"FileName", "File name", &SettingsSchema::sTemplateExport, &SettingsSchema::setSTemplateExport,
     &defaultTemplateExport},
    {"TopLeft", "Top left", &SettingsSchema::sTemplatePDFTopLeft, &SettingsSchema::setSTemplatePDFTopLeft,
     &defaultTemplatePDFTopLeft},
    {"TopRight", "Top right", &SettingsSchema::sTemplatePDFTopRight, &SettingsSchema::setSTemplatePDFTopRight,
     &defaultTemplatePDFTopRight},
    {"BottomLeft", "Bottom left", &SettingsSchema::sTemplatePDFBottomLeft, &SettingsSchema::setSTemplatePDFBottomLeft,
     &defaultTemplatePDFBottomLeft},
    {"BottomRight", "Bottom right", &SettingsSchema::sTemplatePDFBottomRight,
     &SettingsSchema::setSTemplatePDFBottomRight, &defaultTemplatePDFBottomRight},
    {"BankReason", "Transfer reason", &SettingsSchema::sTemplateBankReason, &SettingsSchema::setSTemplateBankReason,
     &defaultTemplateBankReason},
};

// The pieces a stored template text holds; none for no or unreadable text.
QVariantList piecesOf(const std::optional<QString> &text)
{
    const std::optional<QVariant> read = mxKelvaraDataUnserialize(text);
    // A text that reads as something other than a list also counts as having no pieces.
    return read && read->typeId() == QMetaType::QVariantList ? read->toList() : QVariantList();
}

QLabel *groupTitle(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

TemplatesSettingsView::TemplatesSettingsView(std::shared_ptr<Library> library, QWidget *parent)
    : QWidget(parent), m_library(library)
{
    const QString tooltip = lc(QStringLiteral("s.templateTooltip"));
    auto *content = new QWidget;
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(0, 8, 0, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);

    m_palette = new TokenField;
    m_palette->setObjectName(QStringLiteral("tokenPalette"));
    m_palette->setReadOnlyPalette(true);
    m_palette->setObjects(templateTokenCatalogue());
    m_palette->setToolTip(tooltip);
    // Room for three lines of tokens: with a font height of 16 this gives 3 * 16 + 14 = 62.
    m_palette->setMinimumHeight(m_palette->fontMetrics().height() * 3 + 14);
    m_palette->setLineWrapMode(QTextEdit::WidgetWidth);
    int row = 0;
    grid->addWidget(groupTitle(lc(QStringLiteral("Tokens"))), row++, 0, 1, 3);
    grid->addWidget(m_palette, row++, 0, 1, 3);

    // A title is added before the first template of its group, so the other three corners fall
    // under "PDF stamps" without one.
    for (int which = 0; which < templateCount; ++which) {
        if (which == fileName)
            grid->addWidget(groupTitle(lc(QStringLiteral("Exported file name"))), row++, 0, 1, 3);
        else if (which == topLeft)
            grid->addWidget(groupTitle(lc(QStringLiteral("PDF stamps"))), row++, 0, 1, 3);
        else if (which == bankReason)
            grid->addWidget(groupTitle(lc(QStringLiteral("Bank transfer"))), row++, 0, 1, 3);
        const TemplateRow &shape = kRows[which];
        auto *field = new TokenField;
        field->setObjectName(QStringLiteral("template") + QString::fromLatin1(shape.name));
        field->setToolTip(tooltip);
        field->setFixedHeight(field->fontMetrics().height() + 14); // one line
        field->setAccessibleName(lc(QString::fromLatin1(shape.label)));
        // The first function tells the commit helper to ignore changes that redraw() makes; the
        // second runs when an edit by the user ends.
        TypedEditCommit::forTokenField(field, [this] { return m_redrawing; }, [this, which](const QVariant &storedText) {
            store(Template(which), storedText.toString());
        });
        auto *reset = new QPushButton(lc(QStringLiteral("Reset")));
        reset->setObjectName(QStringLiteral("reset") + QString::fromLatin1(shape.name));
        // `this->` is needed because the local button is also called `reset`.
        connect(reset, &QPushButton::clicked, this, [this, which] { this->reset(Template(which)); });
        auto *label = new QLabel(lc(QString::fromLatin1(shape.label)));
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(reset, row++, 2);
        // Appended in enum order, which is what lets m_fields.at(which) find the right field. The
        // list must be complete before the first redraw().
        m_fields.append(field);
    }
    grid->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(helpSectionAround(lc(QStringLiteral("s.tab.templates")), QStringLiteral("template"), content));
    layout->addStretch(1);

    new LibraryRecordWatch(library, {QStringLiteral("SettingsSchema")}, [this] { redraw(); }, this);
    redraw();
}

SettingsSchema *TemplatesSettingsView::settings() const
{
    // The view holds the library weakly, so this is null once the library is gone. Callers fetch
    // the record anew each time and must check it.
    const std::shared_ptr<Library> library = m_library.lock();
    return library ? library->settingsShare() : nullptr;
}

void TemplatesSettingsView::reset(Template which)
{
    // What is typed there is written first, as the focus leaving the field
    // for the button writes it: the reset comes after it.
    TypedEditCommit::commitAll(m_fields.at(which));
    // The commit above also left nothing pending, so the redraw that follows this change does not
    // skip the field as one being edited.
    if (SettingsSchema *record = settings())
        (record->*kRows[which].set)(kRows[which].makeDefault());
}

void TemplatesSettingsView::store(Template which, const QString &text)
{
    editTypedValue(m_library.lock(), lc(QString::fromLatin1(kRows[which].label)), [&] {
        SettingsSchema *record = settings();
        // A text equal to the stored one is not set again, so ending an edit without a real change
        // leaves the record alone.
        if (record && (record->*kRows[which].get)() != text)
            (record->*kRows[which].set)(text);
    });
}

void TemplatesSettingsView::redraw()
{
    const SettingsSchema *record = settings();
    // Without a record the whole view is disabled and the fields keep what they last showed.
    setEnabled(record != nullptr);
    if (!record)
        return;
    // Marks the changes below as the view's own. Otherwise showing a stored text could count as
    // typing, leave a pending edit in the field and make later redraws pass it over.
    m_redrawing = true;
    for (int which = 0; which < templateCount; ++which) {
        TokenField &shown = *m_fields.at(which);
        // Both sides are compared in serialized form after being read into pieces. An unreadable
        // stored text therefore compares, and is shown, as an empty field.
        const QVariantList stored = piecesOf((record->*kRows[which].get)());
        // Redrawn only when it shows something else: the field being typed
        // in keeps its cursor, and what it holds until its editing ends.
        if (mxKelvaraDataSerialize(stored) != mxKelvaraDataSerialize(shown.objects())
            && !TypedEditCommit::isEditing(&shown))
            shown.setObjects(stored);
    }
    m_redrawing = false;
}

} // namespace kelvara

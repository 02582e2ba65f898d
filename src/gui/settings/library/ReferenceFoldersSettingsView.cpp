/*
 * Builds the form for the running reference counter and the template of reference numbers, and
 * links both to the library's settings record. What the user types goes out through the commit
 * helpers once editing ends; stored values come back through the two onRefresh callbacks, which
 * leave a field alone while it is being edited. doReset is a separate path: it commits pending
 * typing, writes the default template through the core manager and then refreshes.
 */
#include "gui/settings/library/ReferenceFoldersSettingsView.h"

#include "core/create/DefaultTemplates.h"
#include "core/model/TemplateText.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/MxCoreDataManager.h"
#include "core/model/SettingsSchema.h"
#include "core/settings/ReferenceCounterText.h"
#include "gui/ui/TokenField.h"
#include "gui/settings/library/AppHelp.h"
#include "gui/settings/library/TypedEditCommit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {

// The closing refresh() comes after both onRefresh registrations, so the fields get their first
// content from callbacks that are already in place.
ReferenceFoldersSettingsView::ReferenceFoldersSettingsView(std::shared_ptr<Library> library, QWidget *parent)
    : LibrarySettingsForm(std::move(library), parent)
{
    setObjectName(QStringLiteral("referenceSettings"));
    auto *section = new AppHelpSection(lc(QStringLiteral("s.referenceSection")), helpPageURL(), false, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section);

    m_counter = new QLineEdit;
    m_counter->setObjectName(QStringLiteral("referenceCounter"));
    m_counter->setMinimumWidth(120);
    // Text that is no whole number still changes the record: "12" stores 12, "abc" stores 0.
    // Without a settings record nothing is written.
    bindTypedText(m_counter, lc(QStringLiteral("s.referenceCountLabel")), [this](const QString &text) {
        if (SettingsSchema *s = settings())
            s->setSReferenceCounter(referenceCounterFromText(text));
    });
    // An empty field also reads as 0, so with 0 stored the comparison alone would leave the new
    // field blank. The shown flag forces the first drawing, and the lambda is mutable because it
    // changes that flag.
    onRefresh([this, shown = false](const SettingsSchema &s) mutable {
        // The typed text stays while it means the stored number ("-" on the
        // way to "-5" means 0 and is not redrawn as "0"), and while it is
        // not written yet.
        if (TypedEditCommit::isEditing(m_counter))
            return;
        // The numbers are compared, not the texts: with 0 stored, "abc" stays as typed, and once
        // the record holds 8 the field is redrawn as "8".
        if (!shown || referenceCounterFromText(m_counter->text()) != s.sReferenceCounter())
            m_counter->setText(QString::number(s.sReferenceCounter()));
        // Reached only when the field is not being edited, so an early return above does not use
        // up the first drawing.
        shown = true;
    });
    section->addRow(
        new AppHelpLabel(lc(QStringLiteral("s.referenceCountLabel")), QStringLiteral("setreference"), m_counter));

    auto *editor = new QWidget;
    editor->setFixedHeight(101);
    auto *column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 6, 0, 6);
    m_samples = new TokenField(editor);
    m_samples->setObjectName(QStringLiteral("referenceSamples"));
    m_samples->setReadOnlyPalette(true);
    m_samples->setToolTip(lc(QStringLiteral("s.templateTooltip")));
    // These two tokens are set once here; no refresh touches them, as they do not depend on the
    // record.
    m_samples->setObjects(
        {QVariant::fromValue(MVToken{QStringLiteral("MVTokenCounter"), lc(QStringLiteral("Counter")),
                                     QStringLiteral("counter"), std::nullopt}),
         QVariant::fromValue(MVToken{QStringLiteral("MVTokenDate"), lc(QStringLiteral("Current Date")),
                                     QStringLiteral("today"), std::nullopt})});
    column->addWidget(m_samples);
    auto *row = new QHBoxLayout;
    m_template = new TokenField(editor);
    m_template->setObjectName(QStringLiteral("referenceTemplate"));
    m_template->setAccessibleName(lc(QStringLiteral("s.referenceSection")));
    // The first callback reports whether refresh is filling the field just now, which tells such a
    // change from one made by the user. The this-> in the second is needed because the
    // constructor's parameter hides the library() method.
    TypedEditCommit::forTokenField(m_template, [this] { return m_redrawing; }, [this](const QVariant &storedText) {
        editTypedValue(this->library(), lc(QStringLiteral("s.referenceSection")), [&] {
            if (SettingsSchema *s = settings())
                s->setSTemplateReference(storedText.toString());
        });
    });
    auto *reset = new QPushButton(lc(QStringLiteral("s.templateReset")), editor);
    reset->setObjectName(QStringLiteral("resetReferenceTemplate"));
    // In a dialog an auto-default button can be pressed by Enter, which would reset the template
    // while the user is typing.
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, &ReferenceFoldersSettingsView::doReset);
    row->addWidget(m_template, 1);
    row->addWidget(reset);
    column->addLayout(row);
    onRefresh([this](const SettingsSchema &s) {
        // A missing template, or one that cannot be unserialized, becomes an empty list and so an
        // empty field.
        const QVariantList stored = mxKelvaraDataUnserialize(s.sTemplateReference()).value_or(QVariant()).toList();
        if (m_template->objects() == stored || TypedEditCommit::isEditing(m_template))
            return;
        // The flag has to enclose setObjects, because the change is reported while that call runs.
        m_redrawing = true;
        m_template->setObjects(stored);
        m_redrawing = false;
    });
    section->addRow(editor);
    refresh();
}

void ReferenceFoldersSettingsView::doReset()
{
    // What is typed there is written first, as the focus leaving the field
    // for the button writes it: the reset comes after it.
    TypedEditCommit::commitAll(m_template);
    // Without a library, or with its core closed, the reset ends here and the field stays as it
    // is.
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<MxCoreDataManager> core = owner ? owner->core() : nullptr;
    if (!core || core->isClosed())
        return;
    try {
        core->perform([](Context &context) {
            if (SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(&context))
                settings->setSTemplateReference(defaultTemplateReference());
        });
    } catch (const std::exception &) {
        // The manager has logged it.
    }
    // Runs after a failed write too, so the field shows what the record really holds.
    refresh();
}

} // namespace kelvara

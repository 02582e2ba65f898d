/*
 * Holds back what is typed into a field and passes it on once the editing ends. Changes arrive
 * through edited(), which overwrites the pending value; commit() takes that value out and hands it
 * to the write function. The factories connect a field's signals to these two, and the event
 * filter adds focus loss and hiding. Several of these ends may come for one edit, but only the
 * first finds a value. editTypedValue() is the counterpart for the write functions: it runs a
 * change as a user edit, provided the context can take it.
 */
#include "gui/settings/library/TypedEditCommit.h"

#include "core/documents/UserEdit.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/TemplateText.h"
#include "gui/ui/TokenField.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

#include <algorithm>
#include <utility>

namespace kelvara {

TypedEditCommit::TypedEditCommit(QWidget *field, Write write) : QObject(field), m_write(std::move(write))
{
    field->installEventFilter(this);
}

TypedEditCommit *TypedEditCommit::forLineEdit(QLineEdit *field, std::function<void(const QString &text)> write)
{
    auto *typed = new TypedEditCommit(field, [write = std::move(write)](const QVariant &value) { write(value.toString()); });
    connect(field, &QLineEdit::textEdited, typed, [typed](const QString &text) { typed->edited(text); });
    // Return is often followed by the focus leaving the field; the second commit then finds
    // nothing pending.
    connect(field, &QLineEdit::editingFinished, typed, &TypedEditCommit::commit);
    return typed;
}

void TypedEditCommit::edited(const QVariant &value)
{
    // Only the latest value is kept: typing "a", then "ab", leaves "ab" to be written.
    m_pending = value;
}

void TypedEditCommit::commit()
{
    // Taken first: the write redraws the form, which may end the editing again.
    const std::optional<QVariant> value = std::exchange(m_pending, std::nullopt);
    if (value && m_write)
        m_write(*value);
}

TypedEditCommit *TypedEditCommit::forTokenField(TokenField *field, std::function<bool()> redrawing, Write write)
{
    auto *typed = new TypedEditCommit(field, std::move(write));
    connect(field, &TokenField::objectsEdited, typed, [field, typed, redrawing = std::move(redrawing)] {
        // The field's pieces are serialized now, so the later commit does not need to read the
        // field.
        if (!redrawing())
            typed->edited(mxKelvaraDataSerialize(field->objects()));
    });
    // This path does not ask `redrawing`: a choice in a token's menu is the user's and is written
    // at once.
    field->setBinding([typed](const QString &storedText) {
        typed->edited(storedText);
        typed->commit();
    });
    return typed;
}

void TypedEditCommit::commitAll(QWidget *form)
{
    if (!form)
        return;
    for (TypedEditCommit *typed : form->findChildren<TypedEditCommit *>())
        typed->commit();
}

bool TypedEditCommit::isEditing(const QWidget *field)
{
    if (!field)
        return false;
    // The constructor makes each commit object a direct child of its field, so looking deeper is
    // not needed.
    const QList<TypedEditCommit *> typed = field->findChildren<TypedEditCommit *>(Qt::FindDirectChildrenOnly);
    return std::any_of(typed.cbegin(), typed.cend(), [](const TypedEditCommit *each) { return each->isPending(); });
}

bool TypedEditCommit::eventFilter(QObject *watched, QEvent *event)
{
    // A pop-up over the field (its context menu, a completer) takes the
    // focus without ending the editing, as a line edit's editingFinished()
    // has it.
    const bool focusLeft = event->type() == QEvent::FocusOut
                           && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason;
    if (focusLeft || event->type() == QEvent::Hide)
        commit();
    // The event is only watched and still reaches the field.
    return QObject::eventFilter(watched, event);
}

bool editTypedValue(const std::shared_ptr<Library> &library, const QString &actionName,
                    const std::function<void()> &edit)
{
    const std::shared_ptr<Context> moc = library ? library->moc() : nullptr;
    // With no usable context `edit` is not run at all, and the caller learns it from the false.
    if (!moc || moc->mxTearingDown() || !moc->hasUsableStore())
        return false;
    performUserEdit(*moc, actionName, edit);
    return true;
}

} // namespace kelvara

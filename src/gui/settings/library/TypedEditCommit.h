#pragma once

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QWidget;

namespace kelvara {

class Library;
class TokenField;

// What the user types into one text field of the library settings, written
// once when the editing ends: Return (a line edit's editingFinished()), the
// focus leaving the field for anything but a pop-up over it (a window ends
// all editing so before a save or a close, mxEndEditing()), the field hidden (the screen left for another), or
// commit() (the form cleared when another tab is chosen or the library
// closes). The keystrokes in between write nothing, so neither the
// library's log nor the other devices take a half-typed value, and the
// write is one undo step.
//
// The field's owner reports each change the user makes with edited(value);
// the value is kept here, so a commit reads nothing of the field. Showing a
// value in the field is no edit and writes nothing. A commit with nothing
// pending does nothing.
//
// A child of the field; it watches the field's events. Nothing is written
// when it is destroyed (the owner may be half destroyed then): whoever
// deletes a form first calls commitAll() on it. Main thread only.
class TypedEditCommit : public QObject
{
    Q_OBJECT

public:
    using Write = std::function<void(const QVariant &value)>;

    TypedEditCommit(QWidget *field, Write write);

    // A line edit whose typed text is written by `write`: textEdited()
    // reports the edits, editingFinished() ends them.
    static TypedEditCommit *forLineEdit(QLineEdit *field, std::function<void(const QString &text)> write);
    // A token field whose stored text is written by `write`: objectsEdited()
    // reports the edits (none while `redrawing` says the owner shows a
    // stored value), and a token's menu choice (the field's binding) ends
    // them at once.
    static TypedEditCommit *forTokenField(TokenField *field, std::function<bool()> redrawing, Write write);

    void edited(const QVariant &value);
    void commit();
    bool isPending() const { return m_pending.has_value(); }

    // Commits every pending edit in the fields under `form`.
    static void commitAll(QWidget *form);
    // Whether `field` holds a typed value not written yet: a redraw leaves
    // such a field alone.
    static bool isEditing(const QWidget *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Write m_write;
    std::optional<QVariant> m_pending;
};

// Runs `edit` (a change of the library's settings or local record) in the
// library's main context as one undoable edit named `actionName`
// (performUserEdit()). A typed value is written also while the library
// closes, whose close ends all editing before it saves; false once its
// context is gone.
bool editTypedValue(const std::shared_ptr<Library> &library, const QString &actionName,
                    const std::function<void()> &edit);

} // namespace kelvara

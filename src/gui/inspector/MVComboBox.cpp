/*
 * Offers record titles in an editable box, completes what is typed, and turns the final text into
 * a link to a record. Typing runs through textEdited(), which keeps the typed part in m_partial
 * and the text as shown in m_previousText, narrows the list and appends a completion. Return, loss
 * of focus or a choice from the list leads to commit(), which hands over to the action or writes
 * the record's uid itself. Without an action, setSource() and setRepresentedObject() must have
 * been called first, or nothing is written.
 */
#include "gui/inspector/MVComboBox.h"

#include "core/model/BaseSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Record.h"
#include "core/model/StandardPredicates.h"
#include "core/model/TextFolding.h"

#include <QLineEdit>
#include <QStringListModel>

namespace kelvara {

MVComboBox::MVComboBox(QWidget *parent) : QComboBox(parent), m_model(new QStringListModel(this))
{
    // Must come first: lineEdit() is null until the box is editable.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(kVisibleItems);
    // An editable box gets a completer from Qt by default, which would interfere with the
    // completion done in textEdited().
    setCompleter(nullptr);
    setModel(m_model);
    // textEdited is emitted for user input only, so the setText() calls in the handler do not call
    // it again.
    connect(lineEdit(), &QLineEdit::textEdited, this, &MVComboBox::textEdited);
    connect(lineEdit(), &QLineEdit::editingFinished, this, &MVComboBox::editingFinished);
    connect(this, &QComboBox::activated, this, [this](int) { editingFinished(); });
}

void MVComboBox::setSource(const std::shared_ptr<Context> &context, const QString &entityName)
{
    m_context = context;
    m_entityName = entityName;
    reloadTitles();
}

void MVComboBox::setRepresentedObject(const QString &documentUid, const QString &keyPath)
{
    m_documentUid = documentUid;
    m_keyPath = keyPath;
}

void MVComboBox::reloadTitles()
{
    m_titles.clear();
    const std::shared_ptr<Context> context = m_context.lock();
    if (context && !m_entityName.isEmpty()) {
        context->performAndWait([&] {
            const std::optional<Predicate> active = mxPredicateNotDeleted();
            for (const Record *record : mxFetch(*context, m_entityName, active)) {
                const QString title = record->valueForKey(QStringLiteral("title")).toString();
                if (!title.isEmpty())
                    m_titles.append(title);
            }
        });
    }
    // Order matters beyond display, because textEdited() completes to the first matching title.
    std::stable_sort(m_titles.begin(), m_titles.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    setListFilter(m_partial);
}

QStringList MVComboBox::items() const
{
    return m_model->stringList();
}

void MVComboBox::setListFilter(const QString &filter)
{
    QStringList shown;
    const QString folded = foldText(filter);
    for (const QString &title : std::as_const(m_titles)) {
        if (folded.isEmpty() || foldText(title).contains(folded))
            shown.append(title);
    }
    if (shown == m_model->stringList())
        return;
    // Replacing the list must not touch the text being typed.
    const QString text = lineEdit()->text();
    const int start = lineEdit()->selectionStart();
    const int length = lineEdit()->selectionLength();
    const int cursor = lineEdit()->cursorPosition();
    const QSignalBlocker blocker(this);
    m_model->setStringList(shown);
    // Resetting the model and the index can overwrite the edit text, so text, selection and cursor
    // are put back afterwards.
    setCurrentIndex(-1);
    lineEdit()->setText(text);
    // selectionStart() is -1 without a selection. Setting a selection also moves the cursor, so
    // only one of the two is restored.
    if (start >= 0)
        lineEdit()->setSelection(start, length);
    else
        lineEdit()->setCursorPosition(cursor);
}

void MVComboBox::showTitle(const QString &title)
{
    // A refresh must not replace text the user has typed and not yet finished.
    if (lineEdit()->hasFocus() && lineEdit()->isModified())
        return;
    const QSignalBlocker blocker(this);
    lineEdit()->setText(title);
    m_previousText = title;
}

void MVComboBox::textEdited(const QString &text)
{
    // Deleting: the text is what was shown, cut short, and no longer than
    // what was typed (typing over a selected completion is no deletion).
    const bool deleting = text.size() < m_previousText.size() && m_previousText.startsWith(text)
                          && text.size() <= m_partial.size();
    if (deleting || text.isEmpty()) {
        m_partial = text;
        m_previousText = text;
        setListFilter(m_partial);
        return;
    }
    // The typed prefix keeps the case it was typed in.
    if (!m_partial.isEmpty() && m_partial.size() < text.size())
        m_partial = m_partial + text.mid(m_partial.size());
    else
        m_partial = text;
    // Covers edits that do not extend the typed part at its end. With "abc" typed and an "x" put
    // in front, the step above yields "abcc", which "xabc" does not begin with, so the whole text
    // is taken.
    if (!foldText(text).startsWith(foldText(m_partial)))
        m_partial = text;
    setListFilter(m_partial);

    const QString foldedPrefix = foldText(text);
    QString candidate;
    for (const QString &title : std::as_const(m_titles)) {
        if (foldText(title).startsWith(foldedPrefix)) {
            candidate = title;
            break;
        }
    }
    if (!candidate.isEmpty() && candidate.toLower().startsWith(m_partial.toLower())) {
        // With the title "Miller", typing "mi" gives "miller" with "ller" selected (start 2,
        // length 4), so the next key replaces the suggestion. Backspace leaves "mi", which counts
        // as a deletion and is not completed again.
        const QString completed = m_partial + candidate.mid(m_partial.size());
        lineEdit()->setText(completed);
        lineEdit()->setSelection(int(m_partial.size()), int(completed.size() - m_partial.size()));
    } else if (lineEdit()->text() != m_partial) {
        lineEdit()->setText(m_partial);
    }
    m_previousText = lineEdit()->text();
}

void MVComboBox::editingFinished()
{
    const QString text = lineEdit()->text();
    // Marks the text as finished, so showTitle() may replace it even while the box has the focus.
    lineEdit()->setModified(false);
    m_previousText = text;
    commit(text);
}

void MVComboBox::commit(const QString &text)
{
    if (action) {
        // The action gets the text untrimmed.
        action(text);
        return;
    }
    const std::shared_ptr<Context> context = m_context.lock();
    if (!context || m_documentUid.isEmpty() || m_keyPath.isEmpty())
        return;
    const QString trimmed = text.trimmed();
    context->performAndWait([&] {
        DocumentSchema *document = DocumentSchema::mxGetRecord(context.get(), m_documentUid);
        if (!document)
            return;
        const int index = document->entity().indexOf(m_keyPath);
        if (index < 0)
            return;
        if (trimmed.isEmpty()) {
            document->setValue(index, QVariant());
            return;
        }
        const QString folded = foldText(trimmed);
        Record *match = nullptr;
        const std::optional<Predicate> active = mxPredicateNotDeleted();
        for (Record *record : mxFetch(*context, m_entityName, active)) {
            // The first match wins when several records share a title.
            if (foldText(record->valueForKey(QStringLiteral("title")).toString()) == folded) {
                match = record;
                break;
            }
        }
        if (!match && !m_entityName.isEmpty()) {
            const EntityDescription *entity = Schema::shared().entity(m_entityName);
            match = entity ? detail::createRecord(context.get(), *entity, std::nullopt, trimmed,
                                                  QStringLiteral("combobox"))
                           : nullptr;
        }
        // If no record could be made, the key keeps its old value.
        if (match)
            document->setValue(index, match->valueForKey(QStringLiteral("uid")));
    });
    // Brings a newly created title into the list.
    reloadTitles();
}

} // namespace kelvara

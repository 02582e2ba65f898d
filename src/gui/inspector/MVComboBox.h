#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QStringListModel;

namespace kelvara {

class Context;

// The editable combo box with which a panel chooses a record of the library
// (a contact, a category) by its title.
//
// Its list holds the titles of the entity's records that are not deleted,
// sorted ignoring case; while the user types, the list narrows to the
// titles containing the typed text and the text completes to the first
// title beginning with it (both ignoring case and diacritics). The typed
// part keeps the case it was typed in; the completed rest is selected.
// A completion needs the title, lower-cased, to begin with the typed text
// lower-cased, so "mu" lists "Müller" but completes nothing. Deleting
// characters completes nothing.
//
// When editing ends the box calls its action when one is set (the panels
// do their own assignment); otherwise it commits itself: the trimmed text
// chooses the record whose title equals it ignoring case and diacritics, or
// a new record with that title and "via" "combobox"; the record's uid goes
// to the edited document's key; an empty text clears the key.
//
// Main thread only.
class MVComboBox : public QComboBox
{
    Q_OBJECT
public:
    static constexpr int kVisibleItems = 20;

    explicit MVComboBox(QWidget *parent = nullptr);

    // The records' context and entity ("ContactSchema", "CategorySchema").
    void setSource(const std::shared_ptr<Context> &context, const QString &entityName);
    // The edited document (its uid) and the key that holds the record's uid.
    void setRepresentedObject(const QString &documentUid, const QString &keyPath);

    // Called with the box's text at the end of editing instead of commit().
    std::function<void(const QString &)> action;

    // The titles the list shows now.
    QStringList items() const;
    // The text typed so far, without a completed suffix.
    const QString &partialString() const { return m_partial; }
    // Reads the records' titles again (after changes of the records).
    void reloadTitles();
    // Shows `title` as the box's text (the edited document's record).
    void showTitle(const QString &title);

    // What editing ends with (see the class comment).
    void commit(const QString &text);

private:
    void textEdited(const QString &text);
    void editingFinished();
    void setListFilter(const QString &filter);

    std::weak_ptr<Context> m_context;
    QString m_entityName;
    QString m_documentUid;
    QString m_keyPath;
    QStringList m_titles;
    QString m_partial;
    QString m_previousText;
    QStringListModel *m_model = nullptr;
};

} // namespace kelvara

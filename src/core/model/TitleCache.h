#pragma once

#include "core/model/Record.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

class Context;
struct ChangeEvent;

// The titles of the contacts and categories that documents show
// (mxContactTitle, mxCategoryTitle), cached by uid for one library.
//
// One cache per library: it belongs to the library's root context and is
// dropped with it, so a second library (a copy with the same uids, say)
// never sees this one's titles. Entries are added when a title is read and
// removed when a change event of the library's contexts shows a new title or
// the record's deletion (soft or for good), and by the explicit
// invalidations; they never age out.
//
// Threading: thread-safe. `m_lock` guards the two maps, the generation and
// the set of followed contexts; it is a leaf lock: no record or context is
// touched while it is held (a title is looked up outside it, and kept only
// when no invalidation happened meanwhile, so a lookup that raced a rename
// cannot put the old title back).
class TitleCache : public QObject
{
    Q_OBJECT
public:
    enum class Kind { contact, category };

    // The cache of the context's library (made on first use). The cache
    // follows the change events of the root context and of every context it
    // was asked for.
    static std::shared_ptr<TitleCache> forContext(Context &context);

    ~TitleCache() override;

    // The title of the contact or category with the uid as `context` sees
    // it: from the cache, else looked up (not soft-deleted records only)
    // and cached when it has a title. Nothing when there is no such record
    // or it has no title; that is not cached.
    std::optional<QString> title(Kind kind, const QString &uid, Context &context);

    void invalidate(Kind kind, const QString &uid);
    void invalidateAll();

private:
    TitleCache() = default;

    // Follows the change events of the context (once per context).
    void follow(Context &context);
    // The handler of a context's change event, on the posting thread.
    void contextObjectsDidChange(Context &context, const ChangeEvent &event);
    QHash<QString, QString> &titlesLocked(Kind kind)
    {
        return kind == Kind::contact ? m_contactTitles : m_categoryTitles;
    }

    std::mutex m_lock;
    QHash<QString, QString> m_contactTitles;  // uid -> title
    QHash<QString, QString> m_categoryTitles; // uid -> title
    quint64 m_generation = 0;                 // counts invalidations
    QSet<const Context *> m_followed;
};

// Removes one contact's (category's) title from the cache of the context's
// library; an absent uid does nothing. Documents are not notified.
void invalidateContactTitleCacheWithUid(Context &context, const std::optional<QString> &uid);
void invalidateCategoryTitleCacheWithUid(Context &context, const std::optional<QString> &uid);
// Empties both maps of the context's library's cache.
void invalidateAllTitleCaches(Context &context);

// Announces that computed keys of records changed while none of their
// stored keys did (a contact's new title shows in the mxContactTitle of its
// documents), so that views showing the key read it again. Connect queued
// (it is emitted on whatever thread runs the announcement) and look the
// records up by object id in `context`.
class ComputedKeyChanges : public QObject
{
    Q_OBJECT
public:
    static ComputedKeyChanges &shared();

Q_SIGNALS:
    void keyDidChange(kelvara::Context *context, const QList<kelvara::ObjectID> &records, const QString &key);

private:
    ComputedKeyChanges() = default;
};

// Announces a change of `key` for every document registered in the context
// (not deleted) whose `property` ("contact" or "category") holds the uid.
void mxNotifyTitleChange(Context &context, const QString &uid, const QString &property, const QString &key);

} // namespace kelvara

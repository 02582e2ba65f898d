/*
 * Reads and changes a document's tags, which are stored as a JSON map of uids, and turns them into
 * records, titles or one joined text. Readers take the uids from the map, fetch the active tag
 * records and sort them by title; setters reduce records or titles to uids and write the map anew.
 * Changes that depend on the current map run inside the context's perform, so no other thread's
 * change falls between read and write. Title normalisation stands apart and works on plain text,
 * and the last function publishes three of the readers as computed keys.
 */
#include "core/model/DocumentTags.h"

#include "core/model/ContextHelpers.h"
#include "core/foundation/json/BoolMapJson.h"
#include "core/model/ComputedKeys.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/SortDescriptor.h"
#include "core/model/StandardPredicates.h"
#include "core/model/TagCache.h"

#include <QSet>
#include <QVariantMap>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace kelvara {

namespace {

// Runs `work` inside the document's context (a read and the write that
// follows it are then one step for other threads).
template<typename F>
decltype(auto) onDocumentContext(const DocumentSchema &document, F &&work)
{
    Context *context = document.managedObjectContext();
    Q_ASSERT_X(context, "DocumentTags", "a record without context");
    // What `work` returns is handed back to the caller; the calls here pass lambdas that return
    // nothing.
    return context->performAndWait(std::forward<F>(work));
}

QString quotedList(const QStringList &texts)
{
    QStringList quoted;
    quoted.reserve(texts.size());
    for (const QString &text : texts)
        quoted.append(u'"' % text % u'"');
    return u'[' % quoted.join(QStringLiteral(", ")) % u']';
}

icu::UnicodeString toIcu(const QString &text)
{
    // The length is passed along, so a NUL inside the text does not end it; the characters are
    // copied, and the result does not depend on `text` staying alive.
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.constData()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    // ICU's buffer need not end in a NUL, so the length has to be given.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The normaliser's pattern, compiled once; nullptr (after one warning) when
// ICU refuses it. An ICU pattern may be shared between threads; each call
// makes its own matcher.
const icu::RegexPattern *tagNormalizationPattern()
{
    // A failed compile is remembered as well: the static then holds nullptr, and later calls
    // neither try again nor repeat the warning.
    static const std::unique_ptr<icu::RegexPattern> pattern = []() -> std::unique_ptr<icu::RegexPattern> {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(uR"([\s\-,_;:\'\"\/\\\<\>\#\!\?\~\+\=\|@$]+)"),
            UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE, parseError, status));
        if (U_FAILURE(status)) {
            log.warning(QStringLiteral("Failed to create tag normalization regex"));
            return nullptr;
        }
        return compiled;
    }();
    return pattern.get();
}

// The tag records with these uids that are not soft-deleted, in
// sortTagsByTitle() order.
QList<TagSchema *> activeTagsByTitle(Context &moc, const QStringList &uids)
{
    // The uids are passed as one QVariant holding the list, which fills the single %@; spread out,
    // they would be taken as separate arguments.
    const Result<Predicate> predicate = mxActivePredicate(QStringLiteral("uid IN %@"), {QVariant(uids)});
    Q_ASSERT_X(predicate.ok(), "mxTags", "the tag predicate does not parse");
    if (!predicate)
        return {};
    QList<TagSchema *> tags = mxFetchRecords<TagSchema>(moc, predicate.value());
    sortTagsByTitle(tags);
    return tags;
}

} // namespace

QStringList mxTagsUIDList(const DocumentSchema &document)
{
    return boolMapKeys(document.tagsJson());
}

QList<TagSchema *> mxTags(const DocumentSchema &document)
{
    const std::optional<QString> json = document.tagsJson();
    if (!json)
        return {};
    const QStringList uids = boolMapKeys(json);
    Context *moc = document.managedObjectContext();
    // This check comes before the one for an empty list, so a document without context logs the
    // warning even when its text is "{}". An absent text has already returned quietly.
    if (!moc) {
        log.warning(QStringLiteral("#tags no moc found for ") % *json);
        return {};
    }
    if (uids.isEmpty())
        return {};
    const QList<TagSchema *> tags = activeTagsByTitle(*moc, uids);
    // Comparing counts first means the sets and the message are built only when something is
    // missing. With uids a, b, c and records for a and c, the counts are 3 and 2, and the message
    // names "b".
    if (tags.size() != uids.size()) {
        QSet<QString> fetched;
        for (const TagSchema *tag : std::as_const(tags))
            fetched.insert(tag->uid().value_or(QString()));
        QStringList missing;
        for (const QString &uid : uids) {
            if (!fetched.contains(uid))
                missing.append(uid);
        }
        log.debug(QStringLiteral("Missing tags for UIDs ") % quotedList(missing) % QStringLiteral(" in document ")
                  % document.uid().value_or(QStringLiteral("?"))
                  % QStringLiteral(". This is not critical and can happen if tags were deleted, but are still referenced."));
    }
    return tags;
}

// The result has one entry per document, in the given order. The first context found serves the
// whole list, so documents of different contexts must not be mixed; their tags would come from the
// wrong one.
QList<QList<TagSchema *>> mxTags(const QList<DocumentSchema *> &documents)
{
    QList<QStringList> uidsOf;
    Context *moc = nullptr;
    for (const DocumentSchema *document : documents) {
        uidsOf.append(mxTagsUIDList(*document));
        if (!moc)
            moc = document->managedObjectContext();
    }
    if (!moc)
        return QList<QList<TagSchema *>>(documents.size());
    return mxTags(*moc, uidsOf);
}

// For the uid lists {a, b}, {b} and {} there is one fetch, for a and b. The first entry then holds
// both tags, the second the same record for b, and the third stays empty. Uids without an active
// tag drop out without the debug message of the single-document version.
QList<QList<TagSchema *>> mxTags(Context &moc, const QList<QStringList> &uidsOf)
{
    QSet<QString> all;
    for (const QStringList &uids : uidsOf) {
        for (const QString &uid : uids)
            all.insert(uid);
    }
    // Sized before the early return, so callers can index it like `uidsOf` even when there are no
    // tags.
    QList<QList<TagSchema *>> tagsOf(uidsOf.size());
    if (all.isEmpty())
        return tagsOf;
    // Sorted once: each document's tags keep this order.
    const QList<TagSchema *> fetched = activeTagsByTitle(moc, QStringList(all.cbegin(), all.cend()));
    for (qsizetype i = 0; i < uidsOf.size(); ++i) {
        const QSet<QString> uids(uidsOf.at(i).cbegin(), uidsOf.at(i).cend());
        for (TagSchema *tag : std::as_const(fetched)) {
            if (uids.contains(tag->uid().value_or(QString())))
                tagsOf[i].append(tag);
        }
    }
    return tagsOf;
}

void setMxTags(DocumentSchema &document, const QList<TagSchema *> &tags)
{
    // The order of `tags` is not kept, since the uids end up as keys of a sorted map.
    QStringList uids;
    for (const TagSchema *tag : tags) {
        if (!tag)
            continue;
        if (const std::optional<QString> uid = tag->uid())
            uids.append(*uid);
    }
    mxSetTagsUIDList(document, uids);
}

QString mxTagsAsCommaSeparatedString(const DocumentSchema &document)
{
    QStringList titles;
    for (const TagSchema *tag : mxTags(document)) {
        if (const std::optional<QString> title = tag->title())
            titles.append(*title);
    }
    // mxTags() has already put equal titles in uid order, and the stable sort keeps them so. A
    // title that is present but empty is still joined and leaves a bare separator.
    std::stable_sort(titles.begin(), titles.end(),
                     [](const QString &a, const QString &b) { return localizedStandardCompare(a, b) < 0; });
    return titles.join(QStringLiteral(", "));
}

void mxSetTagsUIDList(DocumentSchema &document, const QStringList &uids)
{
    // The map is built from nothing, so the previous tags are replaced: b, a, b becomes
    // {"a":true,"b":true}.
    QVariantMap map;
    for (const QString &uid : uids)
        map.insert(uid, true); // a repeated uid lands on its first member
    document.setTagsJson(MxJSONEncoder().encodeToString(map));
}

void mxSetTag(DocumentSchema &document, const QString &uid, bool present)
{
    // Read and write share one perform. Otherwise two threads adding x and y could both start from
    // the same old text, and the later write would lose the other's uid.
    onDocumentContext(document, [&] {
        document.setTagsJson(updateBoolMapJson(document.tagsJson(), {uid}, present));
    });
}

namespace {

QStringList resolveTitles(const DocumentSchema &document, const QStringList &titles)
{
    return mxGetOrCreateTagUIDs(document.managedObjectContext(), titles, true);
}

} // namespace

void mxSetTagTitles(DocumentSchema &document, const QStringList &titles)
{
    onDocumentContext(document, [&] { mxSetTagsUIDList(document, resolveTitles(document, titles)); });
}

void mxAddTagTitles(DocumentSchema &document, const QStringList &titles)
{
    onDocumentContext(document, [&] {
        const QStringList added = resolveTitles(document, titles);
        // The joined list may name a uid twice; the map in mxSetTagsUIDList() removes the repeat.
        // Since only members with the value true are read back, others vanish from the rewritten
        // text.
        mxSetTagsUIDList(document, mxTagsUIDList(document) + added);
    });
}

void sortTagsByTitle(QList<TagSchema *> &tags)
{
    std::stable_sort(tags.begin(), tags.end(), [](const TagSchema *a, const TagSchema *b) {
        const int byTitle = localizedStandardCompare(a->title().value_or(QString()), b->title().value_or(QString()));
        if (byTitle != 0)
            return byTitle < 0;
        // The uid settles equal titles, so the order does not depend on how the records were
        // fetched. The comparison dereferences the pointers, so the list must not hold null.
        return a->uid().value_or(QString()) < b->uid().value_or(QString());
    });
}

QString normalizeTagString(const QString &title)
{
    QString replaced = title;
    // " #Car / Fuel! " first becomes "-Car-Fuel-", then "Car-Fuel" and at last "car-fuel". If the
    // pattern or matcher fails, the replacement is skipped, but trimming and lower-casing still
    // happen.
    if (const icu::RegexPattern *pattern = tagNormalizationPattern()) {
        UErrorCode status = U_ZERO_ERROR;
        // The matcher refers to this string instead of copying it, so it must be a named variable
        // that outlives the matcher.
        const icu::UnicodeString input = toIcu(title);
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
        if (U_SUCCESS(status)) {
            const icu::UnicodeString output = matcher->replaceAll(icu::UnicodeString(u"-"), status);
            if (U_SUCCESS(status))
                replaced = fromIcu(output);
        }
    }
    qsizetype first = 0;
    // `end` is one past the last kept character. Text made only of separators leaves both at the
    // same position and gives an empty result.
    qsizetype end = replaced.size();
    while (first < end && replaced.at(first) == u'-')
        ++first;
    while (end > first && replaced.at(end - 1) == u'-')
        --end;
    icu::UnicodeString trimmed = toIcu(replaced.mid(first, end - first));
    // The root locale makes the result the same under whatever language the device uses; with
    // Turkish rules "I" would become a dotless i.
    return fromIcu(trimmed.toLower(icu::Locale::getRoot()));
}

void registerDocumentTagsComputedKeys()
{
    const QString &entity = kDocumentSchemaEntityName;
    const QStringList affectedBy = {QStringLiteral("tagsJson"), QStringLiteral("deleted_")};
    // The cast is unchecked and holds only because the keys are registered for the DocumentSchema
    // entity.
    const auto document = [](const Record &record) -> const DocumentSchema & {
        return static_cast<const DocumentSchema &>(record);
    };
    ComputedKeys::add(entity, QStringLiteral("mxTagsUIDList"),
                      [document](const Record &r) { return QVariant(mxTagsUIDList(document(r))); }, affectedBy);
    // The variant holds a QList<TagSchema *>, so readers have to ask for that type. The pointers
    // belong to the document's context.
    ComputedKeys::add(entity, QStringLiteral("mxTags"),
                      [document](const Record &r) { return QVariant::fromValue(mxTags(document(r))); }, affectedBy);
    ComputedKeys::add(entity, QStringLiteral("mxTagsAsCommaSeparatedString"),
                      [document](const Record &r) { return QVariant(mxTagsAsCommaSeparatedString(document(r))); },
                      affectedBy);
}

} // namespace kelvara

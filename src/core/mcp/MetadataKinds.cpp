/*
 * Keeps one static table with a row for each metadata kind and answers the lookups by walking it.
 * The templates at the top give the schema classes' static functions one common signature, so that
 * a row can hold them as plain function pointers. A new kind needs its enum value and its row
 * here; the lookups and the list of texts then follow.
 */
#include "core/mcp/MetadataKinds.h"

#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Schema.h"
#include "core/model/TagSchema.h"
#include "core/model/TitleCache.h"

namespace kelvara {

namespace {

template<typename Schema>
BaseSchema *recordOf(Context *moc, const QString &uid)
{
    return Schema::mxGetRecord(moc, uid);
}

template<typename Schema>
BaseSchema *recordWithTitle(Context *moc, const QString &title)
{
    return Schema::recordByTitle(moc, title);
}

template<typename Schema>
BaseSchema *newRecord(Context *moc, const QString &title, const QString &via)
{
    return Schema::mxCreateRecord(moc, std::nullopt, title, via);
}

} // namespace

const QList<MetadataKindRow> &metadataKinds()
{
    // Built once, on the first call, and kept from then on, so references to its rows stay valid.
    // The tags row has no forgetCachedTitle: test that pointer before calling it.
    static const QList<MetadataKindRow> rows{
        {MetadataKind::categories, "categories", kCategorySchemaEntityName, recordOf<CategorySchema>,
         recordWithTitle<CategorySchema>, newRecord<CategorySchema>,
         [](Context &moc, const QString &uid) { invalidateCategoryTitleCacheWithUid(moc, uid); }},
        {MetadataKind::contacts, "contacts", kContactSchemaEntityName, recordOf<ContactSchema>,
         recordWithTitle<ContactSchema>, newRecord<ContactSchema>,
         [](Context &moc, const QString &uid) { invalidateContactTitleCacheWithUid(moc, uid); }},
        {MetadataKind::tags, "tags", kTagSchemaEntityName, recordOf<TagSchema>, recordWithTitle<TagSchema>,
         newRecord<TagSchema>, nullptr},
    };
    return rows;
}

const MetadataKindRow &metadataKindRow(MetadataKind kind)
{
    for (const MetadataKindRow &row : metadataKinds()) {
        if (row.kind == kind)
            return row;
    }
    // Reached only for a kind without a row; where asserts are compiled out, the first row,
    // categories, is returned.
    Q_ASSERT_X(false, "metadataKindRow", "a kind without its row");
    return metadataKinds().front();
}

QString metadataKindText(MetadataKind kind)
{
    return QString::fromLatin1(metadataKindRow(kind).text);
}

std::optional<MetadataKind> metadataKindFromText(const QString &text)
{
    for (const MetadataKindRow &row : metadataKinds()) {
        // The match is exact: "tags" is found, "Tags" is not.
        if (text == QLatin1String(row.text))
            return row.kind;
    }
    return std::nullopt;
}

QStringList metadataKindTexts()
{
    QStringList texts;
    for (const MetadataKindRow &row : metadataKinds())
        texts.append(QString::fromLatin1(row.text));
    return texts;
}

} // namespace kelvara

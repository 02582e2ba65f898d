/*
 * Turns compact text tables into a list of entity descriptions, built once, and answers lookups in
 * it by name. makeEntities() feeds its literals through attributes() and relationships(), and
 * entities() keeps the result for the rest of the process. An entity lists just what it adds to
 * its base, so a lookup of an attribute or relationship goes through lineage(), which follows the
 * base names upwards. After the first build the list is not changed, so pointers into it stay
 * good.
 */
#include "core/create/EarlierStoreModel.h"

namespace kelvara {
namespace {

// "name:k ..." with k: s text, n number, m decimal, t date, b data, i 64-bit integer.
std::vector<EarlierAttribute> attributes(const char *table)
{
    // An item needs a letter after its colon, because at(0) must not be called on an empty
    // section. `archived:n` becomes the name `archived` with the kind number.
    std::vector<EarlierAttribute> result;
    const QStringList items = QString::fromLatin1(table).split(u' ', Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const QString name = item.section(u':', 0, 0);
        const QChar kind = item.section(u':', 1, 1).at(0);
        EarlierAttributeKind parsed = EarlierAttributeKind::text;
        switch (kind.toLatin1()) {
        case 'n': parsed = EarlierAttributeKind::number; break;
        case 'm': parsed = EarlierAttributeKind::decimal; break;
        case 't': parsed = EarlierAttributeKind::date; break;
        case 'b': parsed = EarlierAttributeKind::data; break;
        case 'i': parsed = EarlierAttributeKind::integer64; break;
        // `s` has no case of its own: it keeps the text kind set before the switch, and so would a
        // letter that is not listed.
        default: break;
        }
        result.push_back({name, parsed});
    }
    return result;
}

// "name>Target/inverse" (to-one) and "name*Target/inverse" (to-many); target
// and inverse may be empty.
std::vector<EarlierRelationship> relationships(const char *table)
{
    std::vector<EarlierRelationship> result;
    const QStringList items = QString::fromLatin1(table).split(u' ', Qt::SkipEmptyParts);
    for (const QString &item : items) {
        // The mark found here also does the splitting. `entities*WorkspaceRelatedEntity/workspace`
        // contains `*`, so it is to-many, with the name `entities`, the target
        // `WorkspaceRelatedEntity` and the inverse `workspace`. An item without `*` is cut at `>`
        // instead.
        const bool toMany = item.contains(u'*');
        const QChar mark = toMany ? u'*' : u'>';
        const QString name = item.section(mark, 0, 0);
        const QString rest = item.section(mark, 1);
        // A missing slash is no error: the whole rest is then the target and the inverse stays
        // empty.
        result.push_back({name, rest.section(u'/', 0, 0), rest.section(u'/', 1), toMany});
    }
    return result;
}

// Adjacent literals are joined by the compiler without a separator, so a line that is continued
// must end in a space. Without it, `keyValueData:b` and `name:s` would fuse into
// `keyValueData:bname:s`, which still parses as `keyValueData` of kind data, and `name` would
// silently vanish. The name of an entity must match exactly wherever it serves as a base, and the
// bases must not form a circle, or lineage() would not end.
std::vector<EarlierEntity> makeEntities()
{
    const QString base = QStringLiteral("BaseEntity");
    const QString related = QStringLiteral("WorkspaceRelatedEntity");
    std::vector<EarlierEntity> list;
    list.push_back({base, {},
                    attributes("archived:n color:b dateCreated:t dateUpdated:t deviceUID:s index:i keyValueData:b "
                               "name:s notes:s title:s type:s uid:s"),
                    {}});
    list.push_back({related, base, {}, relationships("workspace>WorkspaceEntity/entities")});
    // Derived from the base directly, not from `WorkspaceRelatedEntity`: it is the target of the
    // `workspace` relationship and does not inherit one itself.
    list.push_back({QStringLiteral("WorkspaceEntity"), base, attributes("countryCode:s currencyCode:s"),
                    relationships("me>ContactEntity/me entities*WorkspaceRelatedEntity/workspace")});
    // `documents` here and `banks` of `DocumentEntity` are both to-many, so this pair is kept in a
    // join table. `payments`, whose inverse `bank` is to-one, is found through a column on the
    // payment rows.
    list.push_back({QStringLiteral("BankEntity"), related,
                    attributes("account:s bic:s bnc:s countryCode:s email:s iban:s paymentCounter:n"),
                    relationships("contact>ContactEntity/contactBank sender>SenderEntity/bank "
                                  "documents*DocumentEntity/banks payments*PaymentEntity/bank")});
    // `parent` and `children` are the two sides of one relationship within the same entity; the
    // column lies on the child.
    list.push_back({QStringLiteral("CategoryEntity"), related,
                    attributes("budget:m budgetMax:m budgetMin:m reference:s sortIndex:n"),
                    relationships("parent>CategoryEntity/children children*CategoryEntity/parent "
                                  "documents*DocumentEntity/category transactions*TransactionEntity/category")});
    list.push_back({QStringLiteral("ContactEntity"), related,
                    attributes("address:s city:s countryCode:s email:s fax:s firstName:s geoLat:n geoLon:n "
                               "lastName:s organisation:s phone:s state:s website:s zip:s"),
                    relationships("contactBank>BankEntity/contact me>WorkspaceEntity/me sender>SenderEntity/contact")});
    list.push_back({QStringLiteral("DocumentEntity"), related,
                    attributes("amount:m author:s busy:n confirmed:n content:s countryCode:s countryString:s credit:n "
                               "currencyCode:s date:t deductible:m dueDate:t endDate:t errorMessage:s exchangeRate:m "
                               "exchangeRateDate:t filePath:s gross:m importGroupDate:t inbox:n invoiceNumber:s "
                               "languageCode:s metaData:s net:m ocr:n originalFilePath:s otherAmount:m payed:n "
                               "paymentDate:t printed:n recognizedFeatures:s reference:s repeating:n repeatingInfo:b "
                               "rotation:n sent:n sourceType:s startDate:t statusCode:n statusMessage:s tagsString:s "
                               "tax:m taxIdent:s tip:m urlString:s vatIdent:s voucherNumber:s"),
                    relationships("category>CategoryEntity/documents documentFile>FileEntity/document "
                                  "documentType>DocumentTypeEntity/documents originalFile>FileEntity/original "
                                  "sender>SenderEntity/documents source>SourceEntity/documents "
                                  "banks*BankEntity/documents payments*PaymentEntity/document tags*TagEntity/document "
                                  "taxValues*TaxValueEntity/document transactions*TransactionEntity/document")});
    list.push_back({QStringLiteral("DocumentTypeEntity"), related, attributes("mode:s"),
                    relationships("documents*DocumentEntity/documentType")});
    // `document` and `original` lead back to two different to-one relationships of
    // `DocumentEntity`, so which of them is set tells the role the file has for its document.
    list.push_back({QStringLiteral("FileEntity"), related, {},
                    relationships("document>DocumentEntity/documentFile original>DocumentEntity/originalFile "
                                  "storage>FileStorageEntity/file references*FileReferenceEntity/file")});
    list.push_back({QStringLiteral("FileReferenceEntity"), related,
                    attributes("bookmark:b md5:s path:s size:n uti:s"), relationships("file>FileEntity/references")});
    list.push_back({QStringLiteral("FileStorageEntity"), related,
                    attributes("data:b extension:s md5:s size:n uti:s"), relationships("file>FileEntity/storage")});
    list.push_back({QStringLiteral("PaymentEntity"), related, attributes("account:s"),
                    relationships("bank>BankEntity/payments document>DocumentEntity/payments "
                                  "sender>SenderEntity/payment")});
    list.push_back({QStringLiteral("SenderEntity"), related,
                    attributes("ceo:s company:s countryCode:s countryString:s currency:s email:s faxNumber:s "
                               "firstName:s geoLat:n geoLon:n iban:s language:s logoData:b mobile:s phone:s "
                               "taxIdent:s tradeIdent:s vatIdent:s website:s zip:s"),
                    relationships("bank>BankEntity/sender contact>ContactEntity/sender payment>PaymentEntity/sender "
                                  "documents*DocumentEntity/sender")});
    list.push_back({QStringLiteral("SourceEntity"), related,
                    attributes("active:n folderPath:s mode:n pattern:s syncDate:t syncError:s unreadCount:n"),
                    relationships("documents*DocumentEntity/source")});
    // `document` is to-many in spite of its singular name, and so is its inverse `tags`; the names
    // must stay as they are, because the store's column names are derived from them.
    list.push_back({QStringLiteral("TagEntity"), related, {}, relationships("document*DocumentEntity/tags")});
    list.push_back({QStringLiteral("TaxRateEntity"), related, attributes("apply:n taxPercent:m"),
                    relationships("taxValues*TaxValueEntity/taxRate")});
    list.push_back({QStringLiteral("TaxValueEntity"), related, attributes("amount:m currencyCode:s percent:m"),
                    relationships("document>DocumentEntity/taxValues taxRate>TaxRateEntity/taxValues")});
    list.push_back({QStringLiteral("TransactionEntity"), related,
                    attributes("date:t deductible:m endDate:t gross:m net:m startDate:t taxAmount:m taxRate:m"),
                    relationships("category>CategoryEntity/transactions document>DocumentEntity/transactions")});
    return list;
}

} // namespace

const std::vector<EarlierEntity> &EarlierStoreModel::entities()
{
    // A function-local static is built on the first call, and the language makes that safe when
    // several threads arrive together.
    static const std::vector<EarlierEntity> list = makeEntities();
    return list;
}

// Compares names exactly, case included, in a linear search. An unknown name gives null, and so
// does an empty one, since no entity has an empty name; lineage() relies on that to stop.
const EarlierEntity *EarlierStoreModel::entity(const QString &name)
{
    for (const EarlierEntity &candidate : entities()) {
        if (candidate.name == name)
            return &candidate;
    }
    return nullptr;
}

// `TagEntity` gives `TagEntity`, `WorkspaceRelatedEntity`, `BaseEntity`: the base of the last is
// empty, so the next lookup is null and the loop ends. An unknown name gives an empty list.
QStringList EarlierStoreModel::lineage(const QString &name)
{
    QStringList names;
    for (const EarlierEntity *current = entity(name); current; current = entity(current->base))
        names.append(current->name);
    return names;
}

std::optional<EarlierAttribute> EarlierStoreModel::attribute(const QString &entityName, const QString &name)
{
    // Walks from the entity to its bases, so the nearest definition of a name would win. For
    // `BankEntity`, `title` is not among its own attributes nor those of `WorkspaceRelatedEntity`
    // and is found at `BaseEntity`. The result of entity(owner) needs no null check, because
    // lineage() returns names it has just found.
    for (const QString &owner : lineage(entityName)) {
        for (const EarlierAttribute &candidate : entity(owner)->attributes) {
            if (candidate.name == name)
                return candidate;
        }
    }
    return std::nullopt;
}

std::optional<EarlierRelationship> EarlierStoreModel::relationship(const QString &entityName, const QString &name)
{
    // The same walk as in attribute(): `workspace` asked of `TagEntity` is answered by
    // `WorkspaceRelatedEntity`. An unknown entity has no lineage and ends at the empty result.
    for (const QString &owner : lineage(entityName)) {
        for (const EarlierRelationship &candidate : entity(owner)->relationships) {
            if (candidate.name == name)
                return candidate;
        }
    }
    return std::nullopt;
}

// Puts the entity's own attributes first, then those of its bases, and does not merge equal names.
// `TaxRateEntity` gives its 2, none from `WorkspaceRelatedEntity` and the 12 of `BaseEntity`, 14
// in total.
std::vector<EarlierAttribute> EarlierStoreModel::allAttributes(const QString &entityName)
{
    std::vector<EarlierAttribute> all;
    for (const QString &owner : lineage(entityName)) {
        const std::vector<EarlierAttribute> &own = entity(owner)->attributes;
        all.insert(all.end(), own.begin(), own.end());
    }
    return all;
}

} // namespace kelvara

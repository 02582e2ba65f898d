#pragma once

// A small library for the export command: categories, a contact, tags (one
// deleted) and documents that each filter tells apart.
//
//   doc    title  category  contact    tags  paid      date      confirmed  marked
//   docA   Train  Travel    ACME Corp  tax   20240501  20240430  yes        no
//   docB   Paper  Office    -          -     -         20240510  no         yes
//   docC   Hotel  Travel    -          tax   20240601  20240601  no         no
//   docD   Old    Travel    (in the trash)

#include "core/exporter/ColumnConfig.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/TagSchema.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace kelvara::test {

inline void fillExportFixture(Context &moc)
{
    CategorySchema::mxCreateRecord(&moc, QStringLiteral("catTravel"), QStringLiteral("Travel"));
    CategorySchema::mxCreateRecord(&moc, QStringLiteral("catOffice"), QStringLiteral("Office"));
    ContactSchema::mxCreateRecord(&moc, QStringLiteral("conAcme"), QStringLiteral("ACME Corp"));
    TagSchema::mxCreateRecord(&moc, QStringLiteral("tagTax"), QStringLiteral("tax"));
    TagSchema::mxCreateRecord(&moc, QStringLiteral("tagOld"), QStringLiteral("old"))->setMxIsDeleted(true);
    const auto document = [&moc](const char *uid, const char *title, const char *category, qint64 date) {
        DocumentSchema *doc = DocumentSchema::mxCreateRecord(&moc, QString::fromLatin1(uid), QString::fromLatin1(title));
        doc->mxSetValue(QString::fromLatin1(category), QStringLiteral("category"));
        doc->mxSetValue(date, QStringLiteral("date"));
        return doc;
    };
    DocumentSchema *a = document("docA", "Train", "catTravel", 20240430);
    a->mxSetValue(QStringLiteral("conAcme"), QStringLiteral("contact"));
    a->mxSetValue(QStringLiteral("{\"tagTax\":true}"), QStringLiteral("tagsJson"));
    a->mxSetValue(qint64(20240501), QStringLiteral("paymentDate"));
    a->mxSetValue(true, QStringLiteral("confirmed"));
    DocumentSchema *b = document("docB", "Paper", "catOffice", 20240510);
    b->mxSetValue(true, QStringLiteral("star"));
    DocumentSchema *c = document("docC", "Hotel", "catTravel", 20240601);
    c->mxSetValue(QStringLiteral("{\"tagTax\":true}"), QStringLiteral("tagsJson"));
    c->mxSetValue(qint64(20240601), QStringLiteral("paymentDate"));
    document("docD", "Old", "catTravel", 20240420)->setMxIsArchived(true);
}

// An export's columns for a library in `currency` that show the columns
// `shown` in this order and hide every other one.
inline QVariantList exportColumnsShowing(const QStringList &shown, const QString &currency)
{
    QVariantList columns;
    for (const QString &id : shown)
        columns.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("title"), id}, {QStringLiteral("hidden"), false}});
    for (const ColumnConfig &column : defaultColumns(currency, std::nullopt)) {
        if (!shown.contains(column.id))
            columns.append(QVariantMap{{QStringLiteral("id"), column.id},
                                       {QStringLiteral("title"), column.title},
                                       {QStringLiteral("hidden"), true}});
    }
    return columns;
}

} // namespace kelvara::test

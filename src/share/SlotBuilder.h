#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace kelvara {

// One thing handed to the share program: a file, or a link. Its types are
// MIME type names, the preferred one first; a link has kLinkType.
struct ShareAttachment
{
    static inline const QString kLinkType = QStringLiteral("text/x-uri");

    QStringList typeIdentifiers;
    QString filePath;                     // a file's path
    QVariant link;                        // a link's value: a QUrl, or a text
    std::optional<QString> suggestedName; // a file's name without its extension

    bool conformsTo(const QString &type) const;
};

// A shared item: its attachments and its title.
struct ShareItem
{
    std::optional<QString> title; // trimmed
    QList<ShareAttachment> attachments;
};

// One file to be handed over, with the link that belongs to it.
struct ShareSlot
{
    QString key; // a fresh 26-character id
    ShareAttachment file;
    QString fileIdentifier;
    QString fileExtension;
    std::optional<ShareAttachment> link;
    std::optional<QString> suggestedName;
    std::optional<QString> title;
};

// What a Send hands over, and what it leaves out: the slots, and every
// attachment that no slot carries (a link without its single file, a file
// of a kind the program does not take), in item order.
struct SharePlan
{
    QList<ShareSlot> slots;
    QList<ShareAttachment> unsent;
};

// Sorts each item's attachments by the first rule that fits: PDF -> "pdf";
// a mail message (message/rfc822) -> "eml"; an Apple Mail message
// (kEmlxType) -> "emlx"; an image -> its first type (image/tiff when it has
// none) and that type's preferred extension ("tiff" when there is none);
// a link. An item with exactly one file and one link gives one slot with
// that link; otherwise one slot per file and its links are dropped. Slots
// of all items in order.
class SlotBuilder
{
public:
    static inline const QString kPdfType = QStringLiteral("application/pdf");
    static inline const QString kEmailType = QStringLiteral("message/rfc822");
    static inline const QString kEmlxType = QStringLiteral("message/x-emlx");
    static inline const QString kDefaultImageType = QStringLiteral("image/tiff");

    static SharePlan plan(const QList<ShareItem> &items);
    // plan(items).slots.
    static QList<ShareSlot> build(const QList<ShareItem> &items);
    // The preferred extension of a type; "tiff" for an unknown type or one without.
    static QString imageExtension(const QString &type);
};

} // namespace kelvara

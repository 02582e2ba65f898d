/*
 * Turns shared items into the slots of a hand-over. Each item's attachments are first sorted into
 * files, links and the rest by their MIME types; only then is it known whether a link has a single
 * file to travel with, and the slots are made. What finds no slot ends up in the unsent list, so a
 * caller can tell the user about it. No state is kept between calls.
 */
#include "share/SlotBuilder.h"

#include "core/foundation/types/Identifiers.h"

#include <QMimeDatabase>

namespace kelvara {

bool ShareAttachment::conformsTo(const QString &type) const
{
    static const QMimeDatabase types;
    for (const QString &identifier : typeIdentifiers) {
        if (identifier == type)
            return true;
        // The prefix image/ is not a type the MIME database can look up, so it is compared as
        // text: image/png fits. Other types also match through inheritance, so a subtype of the
        // one asked for counts.
        if (type == QLatin1String("image/") ? identifier.startsWith(type) : types.mimeTypeForName(identifier).inherits(type))
            return true;
    }
    return false;
}

QString SlotBuilder::imageExtension(const QString &type)
{
    static const QMimeDatabase types;
    const QMimeType mime = types.mimeTypeForName(type);
    const QString suffix = mime.isValid() ? mime.preferredSuffix() : QString();
    return suffix.isEmpty() ? QStringLiteral("tiff") : suffix;
}

SharePlan SlotBuilder::plan(const QList<ShareItem> &items)
{
    SharePlan plan;
    for (const ShareItem &item : items) {
        struct Candidate
        {
            // Points into the caller's items, which outlive this plan; the slot takes a copy.
            const ShareAttachment *attachment;
            QString identifier;
            QString extension;
        };
        QList<Candidate> files;
        QList<const ShareAttachment *> links;
        for (const ShareAttachment &attachment : item.attachments) {
            if (attachment.conformsTo(kPdfType)) {
                files.append({&attachment, kPdfType, QStringLiteral("pdf")});
            } else if (attachment.conformsTo(kEmailType)) {
                files.append({&attachment, kEmailType, QStringLiteral("eml")});
            } else if (attachment.conformsTo(kEmlxType)) {
                files.append({&attachment, kEmlxType, QStringLiteral("emlx")});
            } else if (attachment.conformsTo(QStringLiteral("image/"))) {
                const QString type = attachment.typeIdentifiers.value(0, kDefaultImageType);
                files.append({&attachment, type, imageExtension(type)});
            } else if (attachment.conformsTo(ShareAttachment::kLinkType)) {
                links.append(&attachment);
            } else {
                plan.unsent.append(attachment);
            }
        }
        // Two images and one link give two slots without a link, and the link goes to unsent; so
        // does a link without a file.
        const bool paired = files.size() == 1 && links.size() == 1;
        if (!paired) {
            for (const ShareAttachment *link : links)
                plan.unsent.append(*link);
        }
        for (const Candidate &candidate : files) {
            ShareSlot slot;
            slot.key = mxUUID();
            slot.file = *candidate.attachment;
            slot.fileIdentifier = candidate.identifier;
            slot.fileExtension = candidate.extension;
            if (paired)
                slot.link = *links.first();
            slot.suggestedName = candidate.attachment->suggestedName;
            slot.title = item.title;
            plan.slots.append(std::move(slot));
        }
    }
    return plan;
}

QList<ShareSlot> SlotBuilder::build(const QList<ShareItem> &items)
{
    return plan(items).slots;
}

} // namespace kelvara

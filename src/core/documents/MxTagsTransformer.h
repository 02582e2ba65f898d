#pragma once

#include "core/foundation/types/ValueTransformers.h"

#include <QList>
#include <QStringList>

namespace kelvara {

class Context;
class TagSchema;

// Turns a document's tags into the titles a tag field shows, and typed
// titles back into tags. Registered under "MxTagsTransformer" at start-up.
//
// As a value transformer it works on uids, the way records are named
// between screens: transformedValue() takes a list of tag uids and answers
// their titles sorted for the user (sortTagsByTitle(): the localized
// standard order), titles missing or empty left out; reverseTransformedValue() takes a list of
// titles and answers the uids of their tags in the current library's main
// context, each tag at most once, in token order, making a tag for every
// title that has none (titles empty after trimming are dropped). Anything
// that is not a list gives nothing, an empty list or no library an empty
// list.
//
// Main thread only (tags are made in the library's main context).
class MxTagsTransformer : public ValueTransformer
{
public:
    static constexpr const char *kName = "MxTagsTransformer";

    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;

    // The same on records and a given context.
    static QStringList titles(const QList<TagSchema *> &tags);
    static QList<TagSchema *> tags(Context *moc, const QStringList &titles);
    // Registers an instance under kName in the shared registry.
    static void registerShared();
};

// The titles of the library's active tags (neither deleted nor archived)
// that begin with `substring`, ignoring case and diacritics, in
// sortTagsByTitle() order; empty without a context.
QStringList tagCompletions(Context *moc, const QString &substring);

} // namespace kelvara

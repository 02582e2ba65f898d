/*
 * Works out the file names under which documents leave the library, from the library's export
 * template or, failing that, from the document's id. A template's expansion is cleaned into a
 * torso, a relative path without ".pdf", to which callers add an ending. A batch call makes names
 * unique and remembers them by uid, and later single lookups return those remembered names until
 * the next batch clears them. The names, the problem flag and the installed unserializer share one
 * mutex, which is released before any template code runs.
 */
#include "core/storage/DocumentFileNames.h"

#include "core/model/CurrentLibrary.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/model/DocumentSchema.h"
#include "core/foundation/files/FileNameSanitizer.h"
#include "core/foundation/types/Identifiers.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/model/SettingsSchema.h"

#include <QHash>
#include <QUuid>

#include <mutex>

namespace kelvara {

namespace {

// The mutex is not recursive. Code holding it must not call raiseTemplateProblem() or
// libraryTemplate(), nor anything that leads to them, since both lock it again.
struct PromisedNames
{
    std::mutex lock;
    QHash<QString, QString> promisedFileNames; // document uid (or substitute key) -> name
    bool promisedFileNameTemplateProblem = false;
    ExportNameTemplateUnserializer unserializer;
};

PromisedNames &shared()
{
    static PromisedNames names;
    return names;
}

// Differs on each call, so a document without a uid gets a new fallback name every time it is
// asked.
QString newShortId()
{
    return mxBase32Integer(QUuid::createUuid().toRfc4122(), 26);
}

void raiseTemplateProblem()
{
    std::lock_guard guard(shared().lock);
    shared().promisedFileNameTemplateProblem = true;
}

// The current library's export name template: whether one is to be used
// (its text is there), and the object made from the text (null when none).
struct LibraryTemplate
{
    bool useTemplate = false;
    std::shared_ptr<const ExportNameTemplate> object;
};

LibraryTemplate libraryTemplate()
{
    LibraryTemplate result;
    const std::shared_ptr<CurrentLibrary> library = currentLibrary();
    SettingsSchema *settings = library ? library->settingsShare() : nullptr;
    const std::optional<QString> text = settings ? settings->sTemplateExport() : std::nullopt;
    if (!text || text->isEmpty())
        return result;
    // Set before the object exists: a text that yields no object, or no installed unserializer,
    // still counts as a wanted template. The caller then raises the problem flag instead of
    // silently using the id.
    result.useTemplate = true;
    ExportNameTemplateUnserializer unserializer;
    {
        // Copied out so that the callback runs without the lock and may itself use functions that
        // take it.
        std::lock_guard guard(shared().lock);
        unserializer = shared().unserializer;
    }
    if (unserializer)
        result.object = unserializer(*text);
    return result;
}

// The torso of an expansion, or nothing when it gives no usable name.
std::optional<QString> torsoOfExpansion(const QString &expansion)
{
    // Slashes survive as folder separators; empty, "." and ".." pieces are then dropped, so the
    // result is relative and cannot climb. With pieces "A", "", ".." and "B.PDF" the joined name
    // is "A/B.PDF" and the torso "A/B".
    const QString safe = stringBySanitizingFileNameAcceptFolderSlashes(expansion);
    QStringList pieces;
    for (const QString &piece : safe.split(u'/')) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            continue;
        pieces.append(piece);
    }
    QString name = pieces.join(u'/');
    if (name.isEmpty())
        return std::nullopt;
    if (name.toLower().endsWith(QLatin1String(".pdf")))
        name.chop(4);
    // "Invoice/.pdf" or ".pdf" would leave a name without a base: unusable.
    if (name.isEmpty() || name.endsWith(u'/'))
        return std::nullopt;
    // Every piece one visible name of bounded length, whatever the values
    // of the document put into the template gave.
    name = confinedRelativePath(name);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace

void setExportNameTemplateUnserializer(ExportNameTemplateUnserializer unserializer)
{
    std::lock_guard guard(shared().lock);
    shared().unserializer = std::move(unserializer);
}

QString promisedFileNameFromTemplate(DocumentSchema &document, const ExportNameTemplate *nameTemplate, bool useTemplate)
{
    if (!useTemplate)
        return mxItemFileName(document);
    if (nameTemplate) {
        if (const std::optional<QString> expansion = nameTemplate->filePathForObject(document)) {
            if (std::optional<QString> torso = torsoOfExpansion(*expansion))
                return *torso;
        }
    }
    // Reached when the template object is missing, does not expand, or expands to nothing usable.
    // The flag stays up until the next batch begins, so one failing document marks the whole
    // batch.
    raiseTemplateProblem();
    return mxItemFileName(document);
}

QString mxItemFileName(const DocumentSchema &document)
{
    // An id comes from any device or imported record: confined, so that
    // one holding "/" or ".." still names a file of the folder it is
    // written to. An id of this program's own alphabet stays as it is.
    const std::optional<QString> uid = document.uid();
    if (uid && !uid->isEmpty())
        return fileNameComponent(QStringLiteral("item-") + *uid);
    return QStringLiteral("item-") + newShortId();
}

QString promisedCopyFileName(DocumentSchema &document, const QString &extension)
{
    // Only the last component is used, so a torso "2024/Bill" with extension "pdf" gives
    // "Bill.pdf" and no subfolder is needed.
    const QString torso = promisedFileNameTorso(document);
    const QString base = mxGetLastPathComponent(torso).value_or(torso);
    const QString confined = fileNameExtension(extension);
    return base + u'.' + (confined.isEmpty() ? QStringLiteral("bin") : confined);
}

QString promisedFileNameTorso(DocumentSchema &document)
{
    const LibraryTemplate found = libraryTemplate();
    return promisedFileNameFromTemplate(document, found.object.get(), found.useTemplate);
}

QString promisedFileName(DocumentSchema &document)
{
    const std::optional<QString> uid = document.uid();
    if (uid && !uid->isEmpty()) {
        // The guard ends with this block. The fallback below may raise the template problem, which
        // locks the same mutex and would deadlock if it were still held.
        std::lock_guard guard(shared().lock);
        const auto found = shared().promisedFileNames.constFind(*uid);
        if (found != shared().promisedFileNames.constEnd())
            return *found;
    }
    return promisedFileNameTorso(document) + QStringLiteral(".pdf");
}

QStringList uniquePromisedFileNames(const QList<DocumentSchema *> &documents, bool withoutFolder)
{
    {
        // Names and flag of the previous batch go first, so the flag read afterwards speaks for
        // this batch. The lock is not kept over the loop, because expanding a name may need it.
        std::lock_guard guard(shared().lock);
        shared().promisedFileNames.clear();
        shared().promisedFileNameTemplateProblem = false;
    }
    const LibraryTemplate found = libraryTemplate();

    QSet<QString> used;
    QStringList result;
    QHash<QString, QString> names;
    for (DocumentSchema *document : documents) {
        QString name = promisedFileNameFromTemplate(*document, found.object.get(), found.useTemplate)
                       + QStringLiteral(".pdf");
        // Folders are cut before the uniqueness test, since "2023/Bill.pdf" and "2024/Bill.pdf"
        // only collide once both are "Bill.pdf".
        if (withoutFolder && name.contains(u'/'))
            name = mxGetLastPathComponent(name).value_or(name);
        // Removes the four characters of ".pdf" so the number goes before the ending: three
        // documents named "Bill" become "Bill.pdf", "Bill 1.pdf" and "Bill 2.pdf". Numbers are
        // tried until one is free, which also covers a document whose own name is "Bill 1". The
        // comparison is case-sensitive.
        const QString base = name.left(name.size() - 4);
        for (int n = 1; used.contains(name); ++n)
            name = base + u' ' + QString::number(n) + QStringLiteral(".pdf");
        used.insert(name);
        result.append(name);

        const std::optional<QString> uid = document->uid();
        // The result list keeps one name per document in input order, but the remembered names are
        // keyed by uid: if a uid occurs twice, the later name replaces the earlier one.
        const QString key = uid && !uid->isEmpty() ? *uid : QStringLiteral("missing-uid-") + newShortId();
        names.insert(key, name);
    }
    {
        std::lock_guard guard(shared().lock);
        shared().promisedFileNames.insert(names);
    }
    return result;
}

bool promisedFileNameTemplateProblem()
{
    std::lock_guard guard(shared().lock);
    return shared().promisedFileNameTemplateProblem;
}

QSet<QString> documentFileKeyPathsForValuesAffectingValueForKey(const QString &key)
{
    // All four computed keys follow the stored "asset" key; any other key gives an empty set.
    static const QStringList dependent{QStringLiteral("mxAssetData"), QStringLiteral("mxAssetDataLazy"),
                                       QStringLiteral("mxAssetLoadingState"), QStringLiteral("promisedFileName")};
    if (dependent.contains(key))
        return keyPathsForValuesAffecting({QStringLiteral("asset")});
    return {};
}

} // namespace kelvara

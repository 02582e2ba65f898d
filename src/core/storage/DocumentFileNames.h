#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class DocumentSchema;

// The file names under which documents are dragged out or exported
// ("promised" file names), made from the user's export name template.
//
// The template text is the shared setting "sTemplateExport" of the current
// library. The export subsystem turns such a text into a template object and
// expands it for a document into a path with "/" between folder levels; it
// installs that as the ExportNameTemplate unserializer. Without one (or when
// the text gives no object) the text counts as a template that gives no
// usable name.
//
// Names: "<torso>.pdf", where the torso is the expanded template made safe
// (folders kept, empty, "." and ".." pieces dropped, a trailing ".pdf"
// removed, then each piece confined: see confinedRelativePath() in
// FileNameSanitizer.h), or "item-<uid>" when there is no template.
//
// Process-wide state: the names of the last batch (by document uid) and the
// template-problem flag. Used from the main thread; guarded by a lock all the
// same.

// An export name template made from its stored text.
class ExportNameTemplate
{
public:
    virtual ~ExportNameTemplate() = default;
    // The expansion for `document`, with "/" between folders and each token's
    // value safe for file names; nothing when it cannot be expanded.
    virtual std::optional<QString> filePathForObject(DocumentSchema &document) const = 0;
};

// Makes the template object from the stored text; null when the text gives none.
using ExportNameTemplateUnserializer = std::function<std::shared_ptr<const ExportNameTemplate>(const QString &text)>;
// Installs the unserializer (the export subsystem does); an empty function removes it.
void setExportNameTemplateUnserializer(ExportNameTemplateUnserializer unserializer);

// The file name without extension from `nameTemplate` when `useTemplate`:
// the torso described above; when it gives none, the template-problem flag is
// raised and mxItemFileName() is used. Without `useTemplate`,
// mxItemFileName() and the flag is left alone.
QString promisedFileNameFromTemplate(DocumentSchema &document, const ExportNameTemplate *nameTemplate, bool useTemplate);

// "item-" + the uid, or "item-" + a new 26-character id (a different one at
// every call) when the uid is empty; confined to one file name
// (fileNameComponent() of FileNameSanitizer.h), so an id of any device or
// record never names a place outside the folder the file is written to.
QString mxItemFileName(const DocumentSchema &document);

// The name of a copy of one of the document's files (an export's
// originals, the temporary copies, a copy saved to a folder): the last
// piece of its torso, a "." and `extension` confined (fileNameExtension(),
// "bin" when that gives nothing).
QString promisedCopyFileName(DocumentSchema &document, const QString &extension);

// The document's name without extension from the current library's export
// name template.
QString promisedFileNameTorso(DocumentSchema &document);

// The name the document got in the last batch, else torso + ".pdf".
QString promisedFileName(DocumentSchema &document);

// One file name per document, in order, unique within the list (exact
// comparison): a repeated name gets " 1", " 2", ... before ".pdf". With
// `withoutFolder` only the last path component is kept. Replaces the names
// of the last batch and clears the template-problem flag first.
QStringList uniquePromisedFileNames(const QList<DocumentSchema *> &documents, bool withoutFolder);

// Raised when the export name template was present but gave no usable name
// for some document; the export warns the user after writing its files.
bool promisedFileNameTemplateProblem();

// The stored keys a computed document property of the asset files depends
// on: "asset" for "mxAssetData", "mxAssetDataLazy", "mxAssetLoadingState"
// and "promisedFileName"; empty for any other key.
QSet<QString> documentFileKeyPathsForValuesAffectingValueForKey(const QString &key);

} // namespace kelvara

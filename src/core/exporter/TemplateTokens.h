#pragma once

#include "core/model/TemplateText.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

class DocumentSchema;

// What a template is expanded for: a document, or a map of values (the
// reference number's {"counter", "today"}).
struct TemplateObject
{
    DocumentSchema *document = nullptr;
    QVariantMap values;

    // The value at a key (already remapped); absent when there is none.
    QVariant value(const QString &key) const;
};

// The key a token's key is looked up as ("date" is "dayDate", "contact" and
// "contact.title" are "mxContactTitle" ...); other keys unchanged.
QString remappedTokenKey(const QString &key);

// The token's text for the object by its kind and option; nothing when the
// value is missing. Dates use en_US patterns ("ww" is the en_US week of the
// year, not the ISO week); amounts the user's locale.
std::optional<QString> transformedObject(const MVToken &token, const TemplateObject &object);

// A template (a list of texts and MVTokens, or its stored text) expanded:
// pieces joined, white space collapsed, ends trimmed; nothing when empty or
// unreadable. Stored text that holds a lone text (not a list) expands to
// that text; text that is no stored template text at all is unreadable.
// The file-path form makes each token's text safe for file names ("/" and
// the like become "-"); the template's own texts stay as typed, so a "/"
// there makes a folder.
std::optional<QString> stringForObject(const TemplateObject &object, const QVariant &templateOrText);
std::optional<QString> filePathForObject(const TemplateObject &object, const QVariant &templateOrText);

// Installs the expansion of stored export name templates for the file names
// of exported documents. Once, at start-up.
void installExportNameTemplates();

} // namespace kelvara

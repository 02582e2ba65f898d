#pragma once

#include <QString>
#include <QStringList>

namespace kelvara {

class DocumentSchema;

// The debug panel's text of a document: 22 of its properties as one JSON
// object, members sorted, pretty-printed, "/" unescaped. Missing values are
// null; "tags" and "taxDetails" hold the parsed object of `tagsJson` and
// `taxDetailsJson` (null when absent, unreadable or not an object). Empty
// without a document or when the JSON cannot be written.
//
// Threading: where the document may be used.
QString documentDebugInfo(const DocumentSchema *document);

// The attributes the text is made of: a change of any of them changes it.
const QStringList &documentDebugInfoKeys();

} // namespace kelvara

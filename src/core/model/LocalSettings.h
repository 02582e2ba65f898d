#pragma once

#include "core/model/LocalSchema.h"

#include <QVariant>

namespace kelvara {

// The column configurations of this device's report and export, kept as
// JSON text in the local settings record (`lReportColumns`,
// `lExportColumns`). Their content belongs to the export; here the text is
// only turned into a JSON value and back.
//
// Reading: an absent text, and a text that does not parse, give an invalid
// QVariant (silently). The text is read leniently (fragments and JSON5: a
// stored 42 reads as the number 42, trailing commas and unquoted member
// names are accepted).
// Writing: the value as mxJSONString() writes it (compact, members sorted,
// "/" unescaped); an invalid value, or one that is no JSON object or array,
// clears the attribute. Writing does not save.

QVariant mxReportColumns(const LocalSchema &local);
void setMxReportColumns(LocalSchema &local, const QVariant &columns);
QVariant mxExportColumns(const LocalSchema &local);
void setMxExportColumns(LocalSchema &local, const QVariant &columns);

} // namespace kelvara

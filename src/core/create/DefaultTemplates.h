#pragma once

#include <QString>
#include <QVariantList>

namespace kelvara {

// The templates a new library's settings start with (and that the settings
// screens reset to), each in its stored text form (TemplateText.h). Token
// titles are the localised texts of their English titles; a token listed
// without option has none.
//
//   export file name  Date (date, "iso") "-" Contact (contact) "-" Unique ID (uid, "short")
//   PDF top left      Reference (name)
//   PDF top right     Date (date, "iso")
//   PDF bottom left   Title (title)
//   PDF bottom right  Amount (gross, an amount token without option)
//   bank reason       Title (title)
//   reference number  Counter (counter, a counter token without option)
//
// Any thread.
QString defaultTemplateExport();
QString defaultTemplatePDFTopLeft();
QString defaultTemplatePDFTopRight();
QString defaultTemplatePDFBottomLeft();
QString defaultTemplatePDFBottomRight();
QString defaultTemplateBankReason();
QString defaultTemplateReference();

// Every token a template can hold, for the palette the templates are
// dragged from: thirteen tokens without option (each takes its kind's
// default format), one space between two: Reference, Title, Date, Amount,
// Net, Tax, Currency, Contact, Category, Tags, Notes, Payment Date, Unique ID.
QVariantList templateTokenCatalogue();

// The pieces of the export file-name template (the other defaults are one
// token each, spelt out in the file).
QVariantList defaultExportTemplatePieces();

} // namespace kelvara

/*
 * Maps each option to one attribute of the settings record through two parallel switches, one for
 * reading and one for writing, and keeps no copy of the values here. The writers store first and
 * call the change callback last, so a handler that reads back already sees the new value. Which
 * controls are usable and whether an export is possible are worked out afresh from the stored
 * values at each call.
 */
#include "core/exporter/ExportSettingsModel.h"

#include "core/model/LocalSchema.h"

namespace kelvara {

bool ExportSettingsModel::value(Option option) const
{
    if (!m_local)
        return option == Option::createFolder;
    const LocalSchema &l = *m_local;
    // With no default label, compilers can warn when a new Option lacks a case; setValue() needs
    // the matching case too.
    switch (option) {
    case Option::pdf:
        return l.lExportPDF();
    case Option::pdfFormatted:
        return l.lExportPDFFormatted();
    case Option::createPlaceholderPDF:
        return l.lExportCreatePlaceholderPDF();
    case Option::original:
        return l.lExportOriginal();
    case Option::xls:
        return l.lExportXLS();
    case Option::xlsGrouped:
        return l.lExportXLSGrouped();
    case Option::sign:
        return l.lExportSign();
    case Option::csv:
        return l.lExportCSV();
    case Option::json:
        return l.lExportJSON();
    case Option::datev:
        return l.lExportDATEV();
    case Option::zip:
        return l.lExportZIP();
    case Option::createFolder:
        return l.lExportCreateFolder();
    case Option::showDestination:
        return l.lExportShowDestination();
    }
    return false;
}

void ExportSettingsModel::setValue(Option option, bool value)
{
    // Returns before the callback as well: without a record nobody is told of a change.
    if (!m_local)
        return;
    LocalSchema &l = *m_local;
    switch (option) {
    case Option::pdf:
        l.setLExportPDF(value);
        break;
    case Option::pdfFormatted:
        l.setLExportPDFFormatted(value);
        break;
    case Option::createPlaceholderPDF:
        l.setLExportCreatePlaceholderPDF(value);
        break;
    case Option::original:
        l.setLExportOriginal(value);
        break;
    case Option::xls:
        l.setLExportXLS(value);
        break;
    case Option::xlsGrouped:
        l.setLExportXLSGrouped(value);
        break;
    case Option::sign:
        l.setLExportSign(value);
        break;
    case Option::csv:
        l.setLExportCSV(value);
        break;
    case Option::json:
        l.setLExportJSON(value);
        break;
    case Option::datev:
        l.setLExportDATEV(value);
        break;
    case Option::zip:
        l.setLExportZIP(value);
        break;
    case Option::createFolder:
        l.setLExportCreateFolder(value);
        break;
    case Option::showDestination:
        l.setLExportShowDestination(value);
        break;
    }
    // Runs even when the new value equals the old one, so a handler that calls setValue()
    // unconditionally would recurse without end.
    if (m_onChange)
        m_onChange();
}

int ExportSettingsModel::pdfMode() const { return m_local ? m_local->lExportPDFMode() : 0; }

void ExportSettingsModel::setPdfMode(int mode)
{
    if (!m_local)
        return;
    // The mode is passed on as 16 bits and unchecked; the two documented modes, 0 and 1, fit.
    m_local->setLExportPDFMode(qint16(mode));
    if (m_onChange)
        m_onChange();
}

bool ExportSettingsModel::isEnabled(Option option) const
{
    // Without a record no control is usable, not even createFolder, although that one reads as
    // true.
    if (!m_local)
        return false;
    switch (option) {
    case Option::pdfFormatted:
    case Option::createPlaceholderPDF:
        // Only the control's use depends on pdf. The stored detail keeps its value: with
        // pdfFormatted on and pdf switched off, value(pdfFormatted) still gives true.
        return value(Option::pdf);
    case Option::xlsGrouped:
    case Option::sign:
        return value(Option::xls);
    case Option::createFolder:
        // An archive takes precedence over a new folder; the stored createFolder is not cleared by
        // it.
        return !value(Option::zip);
    case Option::pdf:
    case Option::original:
    case Option::xls:
    case Option::csv:
    case Option::json:
    case Option::datev:
    case Option::zip:
    case Option::showDestination:
        return true;
    }
    return true;
}

bool ExportSettingsModel::canExport() const
{
    // Counts only options that produce content. With just zip and showDestination on the result is
    // false, and so it is without a record.
    return value(Option::pdf) || value(Option::original) || value(Option::xls) || value(Option::json)
           || value(Option::datev) || value(Option::csv);
}

} // namespace kelvara

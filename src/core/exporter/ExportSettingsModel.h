#pragma once

#include <functional>

namespace kelvara {

class LocalSchema;

// The export options of this device as the export dialog edits them: each
// property reads and writes one attribute of the library's per-device
// settings record at once (the record is saved with the library's context).
// Without a record every option reads false ("create folder" true) and
// writes change nothing.
//
// Main thread only.
class ExportSettingsModel
{
public:
    enum class Option {
        pdf,
        pdfFormatted,
        createPlaceholderPDF,
        original,
        xls,
        xlsGrouped,
        sign,
        csv,
        json,
        datev,
        zip,
        createFolder,
        showDestination,
    };

    explicit ExportSettingsModel(LocalSchema *local) : m_local(local) {}

    bool value(Option option) const;
    void setValue(Option option, bool value);
    // 0: one PDF per document; 1: one combined PDF.
    int pdfMode() const;
    void setPdfMode(int mode);

    // Whether the option's control can be used now: the PDF details need
    // "Documents as PDF", the workbook details "Excel File", and "Create
    // Export Folder" is off while "Archive as ZIP File" is on.
    bool isEnabled(Option option) const;
    // Some content is chosen.
    bool canExport() const;

    // Called after every change.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

private:
    LocalSchema *m_local;
    std::function<void()> m_onChange;
};

} // namespace kelvara

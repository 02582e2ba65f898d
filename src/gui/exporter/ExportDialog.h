#pragma once

#include "core/exporter/ColumnConfig.h"
#include "core/exporter/ExportSettingsModel.h"

#include <QDialog>
#include <QMap>

#include <functional>

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace kelvara {

class ColumnsConfigView;
class LocalSchema;

// The export dialog: what to export (document PDFs, originals, workbook,
// CSV, JSON, DATEV), how (combined PDF, formatted, placeholders, grouped
// sheets, signs, ZIP, own folder, reveal) and the columns of the table
// exports. Every choice is stored in the per-device settings at once, so
// Cancel keeps it for the next export.
//
// 720 × 520, window-modal over its parent; shown with open(), never exec().
// accepted() means "Export...". Main thread only.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    // `defaultColumns`: the library's current default column table.
    ExportDialog(LocalSchema *local, QList<ColumnConfig> defaultColumns, QWidget *parent = nullptr);
    ~ExportDialog() override;

    QCheckBox *checkBox(ExportSettingsModel::Option option) const { return m_boxes.value(option); }
    QPushButton *exportButton() const { return m_exportButton; }
    ColumnsConfigView *columnsView() const { return m_columnsView; }
    const ColumnsConfigViewModel &columns() const { return m_columns; }

    // Reset: the default columns, stored at once.
    void resetColumns();

private:
    void refresh();

    LocalSchema *m_local;
    QList<ColumnConfig> m_defaultColumns;
    ExportSettingsModel m_settings;
    ColumnsConfigViewModel m_columns;
    QMap<ExportSettingsModel::Option, QCheckBox *> m_boxes;
    QRadioButton *m_singlePDF = nullptr;
    QRadioButton *m_combinedPDF = nullptr;
    QPushButton *m_exportButton = nullptr;
    ColumnsConfigView *m_columnsView = nullptr;
};

} // namespace kelvara

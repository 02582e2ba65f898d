/*
 * Builds a dialog of export options whose controls write to the settings and column models as they
 * change, not when the dialog closes. The constructor reads the stored values into the widgets and
 * connects them; a toggled box stores its value and calls refresh(), which asks m_settings again
 * which controls are enabled and whether an export is possible. The column list edits m_columns,
 * whose callback writes the columns to the local schema. Accepting or rejecting only ends the
 * dialog.
 */
#include "gui/exporter/ExportDialog.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/text/Localization.h"
#include "core/model/LocalSchema.h"
#include "core/model/LocalSettings.h"
#include "gui/exporter/ColumnsConfigView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvara {
namespace {

QLabel *heading(const QString &key, QWidget *parent)
{
    auto *label = new QLabel(localize(key), parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

ExportDialog::ExportDialog(LocalSchema *local, QList<ColumnConfig> defaultColumns, QWidget *parent)
    : QDialog(parent), m_local(local), m_defaultColumns(std::move(defaultColumns)), m_settings(local)
{
    using Option = ExportSettingsModel::Option;
    setWindowTitle(localize(QStringLiteral("Export")));
    setWindowModality(Qt::WindowModal);
    setFixedSize(720, 520);

    // Without a local schema the stored part is empty and only the default table is given; the
    // callback below then stores nothing.
    m_columns.loadColumns(local ? mxExportColumns(*local) : QVariant(), m_defaultColumns);
    // Installed after the load, so that nothing the load does can be written back through it.
    m_columns.setOnChange([this](const QVariantList &columns) {
        if (m_local)
            setMxExportColumns(*m_local, columns);
    });

    auto *options = new QVBoxLayout;
    options->setSpacing(8);
    // Captures by reference, so it can be called only while the constructor runs; the toggled
    // handler outlives it and takes its option by value.
    const auto addBox = [&](Option option, const QString &key, bool indented) {
        auto *box = new QCheckBox(localize(key), this);
        // Set before connecting: a stored true would otherwise emit toggled and run refresh()
        // while m_singlePDF, m_combinedPDF and m_exportButton are still null.
        box->setChecked(m_settings.value(option));
        connect(box, &QCheckBox::toggled, this, [this, option](bool on) {
            m_settings.setValue(option, on);
            refresh();
        });
        m_boxes.insert(option, box);
        if (!indented) {
            options->addWidget(box);
            return;
        }
        auto *row = new QHBoxLayout;
        row->addSpacing(20);
        row->addWidget(box);
        options->addLayout(row);
    };
    options->addWidget(heading(QStringLiteral("Export Content"), this));
    addBox(Option::pdf, QStringLiteral("Documents as PDF"), false);
    addBox(Option::pdfFormatted, QStringLiteral("Formatted with recognized values"), true);
    addBox(Option::createPlaceholderPDF, QStringLiteral("Create Placeholder PDF"), true);
    m_singlePDF = new QRadioButton(localize(QStringLiteral("Single PDF File for each Receipt")), this);
    m_combinedPDF = new QRadioButton(localize(QStringLiteral("One Combined PDF File")), this);
    // The group's ids are the stored mode values, 0 for single and 1 for combined, so a click can
    // be passed on unchanged. A stored mode other than 1 selects the single file button.
    auto *mode = new QButtonGroup(this);
    mode->addButton(m_singlePDF, 0);
    mode->addButton(m_combinedPDF, 1);
    (m_settings.pdfMode() == 1 ? m_combinedPDF : m_singlePDF)->setChecked(true);
    connect(mode, &QButtonGroup::idClicked, this, [this](int id) { m_settings.setPdfMode(id); });
    for (QRadioButton *radio : {m_singlePDF, m_combinedPDF}) {
        auto *row = new QHBoxLayout;
        row->addSpacing(20);
        row->addWidget(radio);
        options->addLayout(row);
    }
    addBox(Option::original, QStringLiteral("Original Source File"), false);
    addBox(Option::xls, QStringLiteral("Excel File"), false);
    addBox(Option::xlsGrouped, QStringLiteral("Grouped by Categories"), true);
    addBox(Option::sign, QStringLiteral("Show +/- signs"), true);
    addBox(Option::csv, QStringLiteral("CSV File"), false);
    addBox(Option::json, QStringLiteral("JSON File"), false);
    addBox(Option::datev, QStringLiteral("DATEV"), false);
    options->addSpacing(16);
    options->addWidget(heading(QStringLiteral("Option"), this));
    addBox(Option::zip, QStringLiteral("Archive as ZIP File"), false);
    addBox(Option::createFolder, QStringLiteral("Create Export Folder"), false);
    addBox(Option::showDestination, QStringLiteral("Show in File Manager"), false);
    options->addStretch();

    auto *columnPane = new QVBoxLayout;
    columnPane->setSpacing(8);
    auto *columnHeader = new QHBoxLayout;
    columnHeader->addWidget(heading(QStringLiteral("Columns"), this));
    columnHeader->addStretch();
    auto *reset = new QPushButton(localize(QStringLiteral("Reset")), this);
    connect(reset, &QPushButton::clicked, this, &ExportDialog::resetColumns);
    columnHeader->addWidget(reset);
    columnPane->addLayout(columnHeader);
    // Created after the columns are loaded, because its constructor fills the rows from the model.
    m_columnsView = new ColumnsConfigView(m_columns, this);
    m_columnsView->setFixedWidth(292);
    columnPane->addWidget(m_columnsView);

    auto *area = new QHBoxLayout;
    area->setContentsMargins(20, 20, 20, 20);
    area->setSpacing(24);
    // Only the options stretch: 720 less two margins of 20, the gap of 24 and the list's 292
    // leaves them 364 pixels.
    area->addLayout(options, 1);
    area->addLayout(columnPane);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 13, 20, 13);
    auto *help = new QToolButton(this);
    help->setText(QStringLiteral("?"));
    help->setAutoRaise(true);
    connect(help, &QToolButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(exportHelpURL())); });
    buttons->addWidget(help);
    buttons->addStretch();
    auto *cancel = new QPushButton(localize(QStringLiteral("Cancel")), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_exportButton = new QPushButton(localize(QStringLiteral("Export...")), this);
    m_exportButton->setDefault(true);
    connect(m_exportButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_exportButton);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(area, 1);
    layout->addWidget(divider);
    layout->addLayout(buttons);
    // Last, because it touches the boxes, both radio buttons and the export button, which must all
    // exist.
    refresh();
}

ExportDialog::~ExportDialog() = default;

// Loads the model with no stored columns, which leaves the defaults, and stores the result itself,
// not counting on the change callback. The view holds copies of titles and check states, so it
// must be reloaded last.
void ExportDialog::resetColumns()
{
    m_columns.loadColumns(QVariant(), m_defaultColumns);
    if (m_local)
        setMxExportColumns(*m_local, m_columns.columnDictionaries());
    m_columnsView->reload();
}

void ExportDialog::refresh()
{
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it)
        it.value()->setEnabled(m_settings.isEnabled(it.key()));
    // The two PDF file modes have no option of their own and follow the state of the formatted
    // box.
    const bool pdf = m_settings.isEnabled(ExportSettingsModel::Option::pdfFormatted);
    m_singlePDF->setEnabled(pdf);
    m_combinedPDF->setEnabled(pdf);
    m_exportButton->setEnabled(m_settings.canExport());
}

} // namespace kelvara

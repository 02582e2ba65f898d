/*
 * Turns the capabilities and settings held by the scanner model into a column of controls, sends
 * user changes straight to the model and copies the model's values back into the controls. The
 * refresh path compares a text fingerprint of the current structure with the one of the last
 * build: a difference replaces the whole content widget, a match only updates controls found by
 * object name. A rebuild ends by running the refresh again to fill in the values. Updates to check
 * boxes and combos block their signals, so showing a value does not count as a user change. The
 * static helpers work on a model alone, without a panel.
 */
#include "gui/scanner/ScannerSettingsPanel.h"

#include "core/foundation/text/Localization.h"
#include "core/scanner/ScannerViewModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvara {

namespace {

QString dpiText(int resolution)
{
    return lcc(QStringLiteral("%lld dpi"), {resolution});
}

// Takes a localization key, not finished text. The right alignment puts the title next to its
// control in the second grid column.
QLabel *rowTitle(const QString &key, QWidget *parent)
{
    auto *label = new QLabel(lc(key), parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

ScannerSettingsPanel::ScannerSettingsPanel(ScannerViewModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The outer layout must exist before this call, because rebuild() adds the content widget to
    // it.
    refresh();
}

QString ScannerSettingsPanel::colorModeText(ScanColorMode mode)
{
    switch (mode) {
    case ScanColorMode::blackAndWhite:
        return lc(QStringLiteral("scanner.v2.color.bw"));
    case ScanColorMode::grayscale:
        return lc(QStringLiteral("scanner.v2.color.gray"));
    case ScanColorMode::color:
        return lc(QStringLiteral("scanner.v2.color.color"));
    }
    // A value that matches no case gives an empty text. With no default label above, a compiler
    // can warn when a new enumerator is not handled.
    return {};
}

QString ScannerSettingsPanel::sourceText(ScanSourceKind kind)
{
    switch (kind) {
    case ScanSourceKind::flatbed:
        return lc(QStringLiteral("scanner.v2.source.flatbed"));
    case ScanSourceKind::documentFeeder:
        return lc(QStringLiteral("scanner.v2.source.feeder"));
    case ScanSourceKind::transparency:
        return lc(QStringLiteral("scanner.v2.source.transparency"));
    }
    return {};
}

// The order of the tests decides the title: a matching paper size gives its own name, otherwise no
// selection reads as the full bed, and only a rectangle that matches no paper is called custom.
QString ScannerSettingsPanel::areaTitle(const ScannerViewModel &model)
{
    if (const std::optional<PaperSize> paper = model.matchingPaperSize())
        return lc(paper->nameKey);
    if (!model.selectionRect())
        return lc(QStringLiteral("scanner.v2.paper.full"));
    return lc(QStringLiteral("scanner.v2.paper.custom"));
}

// Without capabilities the result has just the resolution and the colour mode. With 300 dpi, two
// sources, overview support and duplex off it has four parts: resolution, colour, source and area.
// A single source is left out because there is nothing to tell apart.
QString ScannerSettingsPanel::settingsSummary(const ScannerViewModel &model)
{
    const ScanSettings &settings = model.settings();
    QStringList parts{QString::number(settings.resolution) + QStringLiteral(" dpi"), colorModeText(settings.colorMode)};
    if (const std::optional<ScanCapabilities> &capabilities = model.capabilities()) {
        if (capabilities->sources.size() > 1)
            parts.append(sourceText(settings.source));
        if (capabilities->supportsOverview)
            parts.append(areaTitle(model));
        if (capabilities->supportsDuplex && settings.duplex)
            parts.append(lc(QStringLiteral("scanner.v2.label.duplex")));
    }
    return parts.join(QStringLiteral(" / "));
}

QCheckBox *ScannerSettingsPanel::makeDestinationSwitch(ScannerViewModel &model, QWidget *parent)
{
    auto *box = new QCheckBox(lc(QStringLiteral("scanner.v2.destination.append")), parent);
    box->setObjectName(QStringLiteral("destinationSwitch"));
    // The model is the context object, so the connection ends when either the box or the model is
    // destroyed. The box itself belongs to the given parent.
    QObject::connect(box, &QCheckBox::toggled, &model, [&model](bool on) { model.setAppendToCurrent(on); });
    refreshDestinationSwitch(box, model);
    return box;
}

void ScannerSettingsPanel::refreshDestinationSwitch(QCheckBox *box, ScannerViewModel &model)
{
    // Without the blocker, setChecked() would emit toggled and write the value back into the
    // model. Checked and enabled are independent: a disabled switch still shows the model's append
    // setting.
    const QSignalBlocker blocker(box);
    box->setChecked(model.appendToCurrent());
    box->setEnabled(model.canAppendToCurrentDocument() && !model.isBusy());
}

// Does nothing without a current device, without capabilities or when overview is not supported,
// so a caller need not test these first. The capabilities are tested before they are dereferenced.
void ScannerSettingsPanel::startOverview(ScannerViewModel &model)
{
    if (!model.current() || !model.capabilities() || !model.capabilities()->supportsOverview)
        return;
    model.runOverview();
}

// Fingerprint of what decides which rows exist. Resolutions 300 and 600, one source, no duplex,
// overview, no selection, millimetres and a known bed give "300,600,", the source's raw value,
// then ",0,1,0,0,1". Of the selection only its presence counts, not its coordinates; otherwise
// each edit of a number field would replace the field being edited.
QString ScannerSettingsPanel::structure() const
{
    const std::optional<ScanCapabilities> &capabilities = m_model.capabilities();
    if (!capabilities)
        return QString();
    QStringList parts;
    for (int r : capabilities->resolutions)
        parts.append(QString::number(r));
    for (ScanSourceKind s : capabilities->sources)
        parts.append(rawValue(s));
    parts << QString::number(capabilities->supportsDuplex) << QString::number(capabilities->supportsOverview)
          << QString::number(m_model.selectionRect().has_value()) << QString::number(ScannerViewModel::usesInches())
          << QString::number(m_model.bedSizeMM().has_value());
    return parts.join(QLatin1Char(','));
}

void ScannerSettingsPanel::refresh()
{
    const QString now = structure();
    // The test of m_content forces the first build: without capabilities structure() returns a
    // null string, which equals the initial m_structure. The new fingerprint must be stored before
    // rebuild(), which calls refresh() at its end; with the old one still in place the two would
    // call each other without end.
    if (now != m_structure || !m_content) {
        m_structure = now;
        rebuild();
        return;
    }
    // Only the values: the rows stand.
    const ScanSettings &settings = m_model.settings();
    // Rows that were not built are simply not found, so each lookup tests for null. The names must
    // match those set in rebuild() and makeDestinationSwitch().
    if (auto *box = m_content->findChild<QCheckBox *>(QStringLiteral("destinationSwitch")))
        refreshDestinationSwitch(box, m_model);
    if (auto *combo = m_content->findChild<QComboBox *>(QStringLiteral("resolution"))) {
        const QSignalBlocker blocker(combo);
        // findData() gives -1 when the model's resolution is not among the items, which leaves the
        // combo with nothing selected.
        combo->setCurrentIndex(combo->findData(settings.resolution));
    }
    if (auto *combo = m_content->findChild<QComboBox *>(QStringLiteral("colorMode"))) {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(combo->findData(int(settings.colorMode)));
    }
    if (auto *combo = m_content->findChild<QComboBox *>(QStringLiteral("source"))) {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(combo->findData(int(settings.source)));
    }
    for (const auto &[name, value] : {std::pair{"duplex", settings.duplex}, std::pair{"deskew", m_model.deskew()},
                                      std::pair{"splitSheets", m_model.splitSheets()}})
        if (auto *box = m_content->findChild<QCheckBox *>(QString::fromLatin1(name))) {
            const QSignalBlocker blocker(box);
            box->setChecked(value);
        }
    if (auto *menu = m_content->findChild<QToolButton *>(QStringLiteral("area")))
        menu->setText(areaTitle(m_model));
    // The number fields have no object names. Their "field" property, set in rebuild(), tells
    // which part of the area each one shows.
    for (auto *field : m_content->findChildren<QDoubleSpinBox *>()) {
        if (field->hasFocus())
            continue; // the user is typing there
        const QSignalBlocker blocker(field);
        field->setValue(m_model.areaValue(ScannerViewModel::SelectionField(field->property("field").toInt())));
    }
    // This is the only place that sets the button's enabled state; a new button gets it from the
    // refresh() at the end of rebuild().
    if (auto *overview = m_content->findChild<QPushButton *>(QStringLiteral("overview")))
        overview->setEnabled(!m_model.isBusy());
}

void ScannerSettingsPanel::rebuild()
{
    // Later: the old rows may be inside the signal that led here.
    if (m_content) {
        m_content->hide();
        layout()->removeWidget(m_content);
        // Takes the old rows out of the panel at once, although they are deleted only when control
        // is back in the event loop. From here on m_content points to the new widget, so lookups
        // by name cannot reach the old rows.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(makeDestinationSwitch(m_model, m_content));
    auto *line = new QFrame(m_content);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    const std::optional<ScanCapabilities> &capabilities = m_model.capabilities();
    // Without capabilities the column holds only the destination switch and the line. The early
    // return skips the final refresh(), which is harmless because makeDestinationSwitch() has
    // already set the switch.
    if (!capabilities) {
        column->addStretch();
        m_content->show();
        return;
    }
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    column->addLayout(grid);
    int row = 0;
    // Appends one title and control pair and moves the shared row counter on, so the order of the
    // calls is the order on screen.
    const auto addRow = [&](const char *key, QWidget *control) {
        grid->addWidget(rowTitle(QString::fromLatin1(key), m_content), row, 0);
        grid->addWidget(control, row, 1, Qt::AlignLeft);
        ++row;
    };

    auto *resolution = new QComboBox(m_content);
    resolution->setObjectName(QStringLiteral("resolution"));
    for (int dpi : capabilities->resolutions)
        resolution->addItem(dpiText(dpi), dpi);
    // The item data carries the plain number, so the visible text can be localized freely. The
    // activated signal comes only from a user's choice, not from setCurrentIndex(), so filling the
    // combo does not change the model.
    connect(resolution, &QComboBox::activated, this, [this, resolution](int index) {
        m_model.setResolution(resolution->itemData(index).toInt());
    });
    addRow("scanner.v2.label.resolution", resolution);

    auto *color = new QComboBox(m_content);
    color->setObjectName(QStringLiteral("colorMode"));
    for (ScanColorMode mode : capabilities->colorModes)
        color->addItem(colorModeText(mode), int(mode));
    connect(color, &QComboBox::activated, this, [this, color](int index) {
        m_model.setColorMode(ScanColorMode(color->itemData(index).toInt()));
    });
    addRow("scanner.v2.label.color", color);

    if (capabilities->sources.size() >= 2) {
        auto *source = new QComboBox(m_content);
        source->setObjectName(QStringLiteral("source"));
        for (ScanSourceKind kind : capabilities->sources)
            source->addItem(sourceText(kind), int(kind));
        // The picker shows the source once the model has switched to it.
        connect(source, &QComboBox::activated, this, [this, source](int index) {
            m_model.switchSource(ScanSourceKind(source->itemData(index).toInt()));
            // Sets the picker back to the source the model holds now, so a choice it has not taken
            // yet does not stay on display. This may lead to rebuild() and drop this very combo,
            // which deleteLater() keeps alive until the handler has returned.
            refresh();
        });
        addRow("scanner.v2.label.source", source);
    }
    // The name is the key by which refresh() finds the box, and a null help text means no tooltip.
    // The box starts unchecked; its real state comes from the refresh() at the end of rebuild().
    const auto addCheck = [&](const char *name, const char *key, const char *help, std::function<void(bool)> set) {
        auto *box = new QCheckBox(m_content);
        box->setObjectName(QString::fromLatin1(name));
        if (help)
            box->setToolTip(lc(QString::fromLatin1(help)));
        connect(box, &QCheckBox::toggled, this, std::move(set));
        addRow(key, box);
    };
    if (capabilities->supportsDuplex)
        addCheck("duplex", "scanner.v2.label.duplex", nullptr, [this](bool on) { m_model.setDuplex(on); });
    addCheck("deskew", "scanner.v2.label.deskew", "scanner.v2.help.deskew", [this](bool on) { m_model.setDeskew(on); });
    addCheck("splitSheets", "scanner.v2.label.splitSheets", "scanner.v2.help.splitSheets",
             [this](bool on) { m_model.setSplitSheets(on); });

    if (capabilities->supportsOverview) {
        auto *divider = new QFrame(m_content);
        divider->setFrameShape(QFrame::HLine);
        grid->addWidget(divider, row++, 0, 1, 2);
        auto *area = new QToolButton(m_content);
        area->setObjectName(QStringLiteral("area"));
        area->setPopupMode(QToolButton::InstantPopup);
        area->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        area->setIcon(QIcon::fromTheme(QStringLiteral("select-rectangular")));
        area->setAutoRaise(true);
        // Paper sizes can be converted only against a known bed. Whether the bed is known is part
        // of structure(), so the button is made again when that changes.
        area->setEnabled(m_model.bedSizeMM().has_value());
        area->setText(areaTitle(m_model));
        // setMenu() does not take ownership, so the button is given as the menu's parent to have
        // them deleted together.
        auto *menu = new QMenu(area);
        menu->addAction(lc(QStringLiteral("scanner.v2.paper.full")), this, [this] { m_model.setSelectionRect(std::nullopt); });
        menu->addSeparator();
        for (const PaperSize &paper : PaperSize::all())
            menu->addAction(lc(paper.nameKey), this, [this, paper] {
                const std::optional<QSizeF> bed = m_model.bedSizeMM();
                m_model.setSelectionRect(bed ? std::optional<QRectF>(ScannerViewModel::unitSelection(
                                                   QRectF(0, 0, paper.widthMM, paper.heightMM), *bed))
                                             : std::nullopt);
            });
        area->setMenu(menu);
        addRow("scanner.v2.label.area", area);
        // The number fields exist only while an area is set. Choosing a paper or the full bed
        // changes that part of structure(), so the next refresh() adds or removes them.
        if (m_model.selectionRect()) {
            const bool inches = ScannerViewModel::usesInches();
            const std::pair<const char *, ScannerViewModel::SelectionField> fields[] = {
                {"scanner.v2.label.x", ScannerViewModel::SelectionField::x},
                {"scanner.v2.label.y", ScannerViewModel::SelectionField::y},
                {"scanner.v2.label.width", ScannerViewModel::SelectionField::width},
                {"scanner.v2.label.height", ScannerViewModel::SelectionField::height}};
            for (const auto &[key, field] : fields) {
                auto *cell = new QWidget(m_content);
                auto *cellLayout = new QHBoxLayout(cell);
                cellLayout->setContentsMargins(0, 0, 0, 0);
                cellLayout->setSpacing(4);
                auto *number = new QDoubleSpinBox(cell);
                number->setProperty("field", int(field));
                number->setFixedWidth(64);
                number->setButtonSymbols(QAbstractSpinBox::NoButtons);
                number->setAlignment(Qt::AlignRight);
                // The box rounds its value to these decimals: 210.4 mm shows as 210, and 8.267
                // inches as 8.27.
                number->setDecimals(inches ? 2 : 0);
                // Must come before setValue(): the default range of 0 to 99.99 would clamp a width
                // of 210.
                number->setRange(-100000, 100000);
                number->setValue(m_model.areaValue(field));
                // editingFinished comes on Return or when the focus leaves, so the model gets the
                // finished number and not each keystroke.
                connect(number, &QDoubleSpinBox::editingFinished, this, [this, number, f = field] {
                    m_model.setAreaValue(f, number->value());
                });
                auto *unit = new QLabel(lc(inches ? QStringLiteral("scanner.v2.unit.inch") : QStringLiteral("scanner.v2.unit.mm")), cell);
                unit->setForegroundRole(QPalette::PlaceholderText);
                cellLayout->addWidget(number);
                cellLayout->addWidget(unit);
                addRow(key, cell);
            }
        }
        auto *overview = new QPushButton(lc(QStringLiteral("scanner.v2.action.overview")), m_content);
        overview->setObjectName(QStringLiteral("overview"));
        connect(overview, &QPushButton::clicked, this, [this] { startOverview(m_model); });
        column->addWidget(overview, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    m_content->show();
    // Fills in the values the new controls still lack: the current combo items, the check marks
    // and the state of the overview button.
    refresh();
}

} // namespace kelvara

/*
 * Shows the switch and the indexing state of one library's desktop search and passes the user's
 * actions on to its SpotlightLibraryController. The constructor looks the controller up; if there
 * is none it hides the section and builds nothing, so the widget pointers stay null. Otherwise
 * build makes the widgets once, and refresh redraws them from the controller whenever its switch
 * or the indexer's state changes. The controller can be deleted before the section, so it is held
 * in a QPointer and checked before later use.
 */
#include "gui/settings/library/SpotlightSettingsSection.h"

#include "core/desktopsearch/SpotlightLibraryController.h"
#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "gui/settings/SettingsBlocks.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {

namespace {

// Colours of an up-to-date and of a failed index; the other states take the palette's placeholder
// colour.
const QColor kGreen(0x2e, 0x7d, 0x32);
const QColor kRed(0xc6, 0x28, 0x28);

} // namespace

SpotlightSettingsSection::SpotlightSettingsSection(std::shared_ptr<Library> library, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const std::shared_ptr<LibraryModuleRegistry> modules = library ? LibraryModuleRegistry::of(*library) : nullptr;
    // A spotlight module of another type gives null here and counts as no controller.
    m_controller = modules ? dynamic_cast<SpotlightLibraryController *>(modules->spotlight()) : nullptr;
    // Set once: it stays true even after the controller is destroyed and the section hidden.
    m_hasController = !m_controller.isNull();
    if (!m_hasController) {
        hide();
        return;
    }
    // Has to come before the first refresh, which uses the widgets without checking them.
    build();
    connect(m_controller.data(), &SpotlightLibraryController::enabledChanged, this, [this] { refresh(); });
    connect(&m_controller->indexer(), &SpotlightIndexer::stateChanged, this, [this] { refresh(); });
    // The controller goes with the library's close: the section then shows nothing.
    connect(m_controller.data(), &QObject::destroyed, this, [this] { hide(); });
    refresh();
}

void SpotlightSettingsSection::build()
{
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);

    m_switch = new QCheckBox;
    m_switch->setObjectName(QStringLiteral("spotlightSwitch"));
    rowsLayout->addWidget(SettingsBlocks::makeToggleRow(lc(QStringLiteral("s.spotlight.enabled")), m_switch));

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("spotlightStatus"));
    // The row has its own container with the divider inside, so hiding it takes the divider along.
    // The rebuild row below is made the same way.
    m_statusRow = new QWidget;
    auto *statusLayout = new QVBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(0);
    statusLayout->addWidget(SettingsBlocks::makeDivider());
    statusLayout->addWidget(SettingsBlocks::makeRow(lc(QStringLiteral("s.spotlight.status")), m_status));
    rowsLayout->addWidget(m_statusRow);

    m_rebuild = new QPushButton(lc(QStringLiteral("s.spotlight.rebuild.button")));
    m_rebuild->setObjectName(QStringLiteral("spotlightRebuild"));
    m_rebuildRow = new QWidget;
    auto *rebuildLayout = new QVBoxLayout(m_rebuildRow);
    rebuildLayout->setContentsMargins(0, 0, 0, 0);
    rebuildLayout->setSpacing(0);
    rebuildLayout->addWidget(SettingsBlocks::makeDivider());
    rebuildLayout->addWidget(SettingsBlocks::makeRow(lc(QStringLiteral("s.spotlight.rebuild")), m_rebuild));
    rowsLayout->addWidget(m_rebuildRow);

    // Adds to the layout set in the constructor. makeGroup returns its note label through m_note,
    // which therefore can't be used before this call; refresh puts the real text into it.
    layout()->addWidget(
        SettingsBlocks::makeGroup(lc(QStringLiteral("s.spotlight")), nullptr, rows, QStringLiteral(" "), &m_note));
    m_note->setObjectName(QStringLiteral("spotlightNote"));

    // toggled fires for changes made in code too, which is why refresh blocks the switch's
    // signals.
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) {
        if (m_controller && !m_controller->isEncrypted())
            m_controller->setEnabled(on);
    });
    connect(m_rebuild, &QPushButton::clicked, this, [this] { rebuildIndex(); });
}

// Redraws everything from the controller, so it may be called at any time and in any order with
// the signals.
void SpotlightSettingsSection::refresh()
{
    if (!m_controller)
        return;
    const bool encrypted = m_controller->isEncrypted();
    const bool enabled = m_controller->isEnabled();
    {
        // Without the blocker, setChecked would emit toggled and send the controller's own state
        // back to it as if the user had switched.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(enabled);
    }
    m_switch->setEnabled(!encrypted);
    m_note->setText(lc(encrypted ? QStringLiteral("s.spotlight.encrypted") : QStringLiteral("s.spotlight.info")));
    // An encrypted library shows neither status nor Rebuild, even if its switch is on.
    const bool showsStatus = enabled && !encrypted;
    m_statusRow->setVisible(showsStatus);
    m_rebuildRow->setVisible(showsStatus);

    const SpotlightIndexer::State &state = m_controller->indexer().state();
    QString text;
    std::optional<QColor> colour;
    // With 40 of 120 done, indexing passes both numbers to its text, while upToDate passes only
    // done. Indexing and off leave the colour unset.
    switch (state.kind) {
    case SpotlightIndexer::State::Kind::upToDate:
        text = lcc(QStringLiteral("s.spotlight.status.upToDate"), {QString::number(state.done)});
        colour = kGreen;
        break;
    case SpotlightIndexer::State::Kind::indexing:
        text = lcc(QStringLiteral("s.spotlight.status.indexing"),
                   {QString::number(state.done), QString::number(state.total)});
        break;
    case SpotlightIndexer::State::Kind::failed:
        text = lcc(QStringLiteral("s.spotlight.status.failed"), {state.error});
        colour = kRed;
        break;
    case SpotlightIndexer::State::Kind::off:
        text = lc(QStringLiteral("s.spotlight.status.off"));
        break;
    }
    m_status->setText(text);
    QPalette palette = m_status->palette();
    // Only WindowText is overwritten, so PlaceholderText keeps its colour and a label that was red
    // after a failure returns to the muted one.
    palette.setColor(QPalette::WindowText, colour.value_or(palette.color(QPalette::PlaceholderText)));
    m_status->setPalette(palette);
    m_rebuild->setEnabled(state.kind != SpotlightIndexer::State::Kind::indexing);
}

// Checks again the conditions under which refresh shows the button. A run in progress is not
// checked here; refresh disables the button for that time.
void SpotlightSettingsSection::rebuildIndex()
{
    if (!m_controller || !m_controller->isEnabled() || m_controller->isEncrypted())
        return;
    m_controller->rebuild();
}

} // namespace kelvara

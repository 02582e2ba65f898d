/*
 * Builds the scanner window's content once, in the constructor, and afterwards only switches pages
 * and updates them from the model. Controls call the model, and its changed() signal runs
 * refresh(), which derives a state from the model and shows the matching page. Stacks are nested:
 * m_pane holds the page for the state, m_content the compact or expanded layout, and m_previewPane
 * the image or one of two notes. The last two are switched by index, so the order in which their
 * pages are added matters.
 */
#include "gui/scanner/ScannerRootView.h"

#include "core/foundation/text/Localization.h"
#include "core/scanner/ScanSnapDetection.h"
#include "core/scanner/ScannerViewModel.h"
#include "gui/scanner/ScanPreviewView.h"
#include "gui/scanner/ScannerSettingsPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvara {

namespace {

// The icon theme is asked first; the style's own icon serves where the theme lacks the name or
// there is no theme.
QIcon symbol(const char *themeName, QStyle::StandardPixmap fallback, const QWidget *widget)
{
    return QIcon::fromTheme(QString::fromLatin1(themeName), widget->style()->standardIcon(fallback));
}

// The platform's empty-state panel: a symbol over a title, a description,
// and optional controls, centred.
QWidget *emptyState(const QIcon &icon, const QString &title, QLabel **description, QWidget *actions, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *layout = new QVBoxLayout(panel);
    // This stretch and the one at the end share the spare height and keep the block in the middle.
    layout->addStretch();
    auto *image = new QLabel(panel);
    image->setPixmap(icon.pixmap(48, 48));
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    auto *heading = new QLabel(title, panel);
    QFont font = heading->font();
    // Relative to the widget's own font: 10 points become 14.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    layout->addWidget(heading);
    auto *text = new QLabel(panel);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(text);
    // The label stays owned by the panel; the caller gets the pointer only to set its text, and
    // may pass null if it needs none.
    if (description)
        *description = text;
    // Adding the controls to the layout makes them children of this panel, whatever parent they
    // were created with.
    if (actions)
        layout->addWidget(actions, 0, Qt::AlignHCenter);
    layout->addStretch();
    return panel;
}

// The status panel: a large busy indicator over the message.
QWidget *statusPanel(QLabel **message, QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("statusPanel"));
    QPalette opaque = panel->palette(); // over the shaded overlay
    // Taken from the application, because a panel inside the overlay would otherwise inherit the
    // overlay's translucent black as its window colour. The fill below is what paints it.
    opaque.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Window));
    panel->setPalette(opaque);
    panel->setAutoFillBackground(true);
    panel->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);
    auto *busy = new QProgressBar(panel);
    // Equal limits make QProgressBar show activity without an amount.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(160);
    layout->addWidget(busy, 0, Qt::AlignHCenter);
    auto *text = new QLabel(panel);
    QFont font = text->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    text->setFont(font);
    text->setAlignment(Qt::AlignCenter);
    text->setObjectName(QStringLiteral("statusMessage"));
    layout->addWidget(text);
    *message = text;
    return panel;
}

// The alignment keeps the inner widget at its preferred size in the middle; without it the single
// grid cell would stretch it over the whole page.
QWidget *centred(QWidget *inner, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QGridLayout(holder);
    layout->addWidget(inner, 0, 0, Qt::AlignCenter);
    return holder;
}

} // namespace

// Makes every page up front and fills the changing parts through refresh() at the end. The model
// is held by reference and is called from the button handlers, so it must outlive the view's use.
ScannerRootView::ScannerRootView(ScannerViewModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 16, 10);
    headerRow->setSpacing(8);
    auto *scannerIcon = new QLabel(header);
    scannerIcon->setPixmap(symbol("scanner", QStyle::SP_DriveHDIcon, this).pixmap(20, 20));
    headerRow->addWidget(scannerIcon);
    m_devicePicker = new QComboBox(header);
    m_devicePicker->setObjectName(QStringLiteral("devicePicker"));
    m_devicePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The picker has no visible label, so screen readers need a name for it.
    m_devicePicker->setAccessibleName(lc(QStringLiteral("scanner.v2.window.title")));
    headerRow->addWidget(m_devicePicker);
    // Stands in the picker's place while there are no devices; refreshDevices() shows one or the
    // other.
    m_noDevices = new QLabel(lc(QStringLiteral("scanner.v2.empty.title")), header);
    m_noDevices->setForegroundRole(QPalette::PlaceholderText);
    headerRow->addWidget(m_noDevices);
    headerRow->addStretch();
    m_details = new QToolButton(header);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setAutoRaise(true);
    m_details->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_details->setText(lc(QStringLiteral("scanner.v2.action.details")));
    m_details->setToolTip(lc(QStringLiteral("scanner.v2.action.details")));
    // Only the model is told; the arrow and the layout are taken from it in refresh().
    connect(m_details, &QToolButton::clicked, this, [this] { m_model.setDetailsExpanded(!m_model.detailsExpanded()); });
    headerRow->addWidget(m_details);
    stack->addWidget(header);
    connect(m_devicePicker, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_devicePicker->itemData(index);
        // The item that stands for no choice was added without data, so its invalid id becomes an
        // empty optional.
        m_model.selectDevice(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt);
    });

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    stack->addWidget(line);

    // Main pane.
    m_pane = new QStackedWidget(this);
    // The stretch gives the pane all the height that the header, line and hint bar leave over.
    stack->addWidget(m_pane, 1);

    // Made before the empty page, which takes it in as its controls. refresh() shows it only when
    // the model can provide an address.
    m_companion = new QWidget(m_pane);
    {
        auto *column = new QVBoxLayout(m_companion);
        column->setSpacing(8);
        auto *message = new QLabel(lc(QStringLiteral("scanner.v2.companion.message")), m_companion);
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        message->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(message);
        auto *open = new QPushButton(lc(QStringLiteral("scanner.v2.companion.action")), m_companion);
        // The provider is read at the click, so one set or changed after this view was built is
        // still used.
        connect(open, &QPushButton::clicked, this, [this] { openProvidedURL(m_model.companionAppURL); });
        column->addWidget(open, 0, Qt::AlignHCenter);
    }
    // Only a local pointer, since this text is set once; m_errorText and m_connectingText are
    // members because refresh() changes them.
    QLabel *emptyText = nullptr;
    m_emptyPage = emptyState(symbol("scanner", QStyle::SP_DriveHDIcon, this), lc(QStringLiteral("scanner.v2.empty.title")),
                             &emptyText, m_companion, m_pane);
    emptyText->setText(lc(QStringLiteral("scanner.v2.empty.message")));
    m_emptyPage->setObjectName(QStringLiteral("noScanner"));
    QLabel *selectText = nullptr;
    m_selectPage = emptyState(symbol("scanner", QStyle::SP_DriveHDIcon, this), lc(QStringLiteral("scanner.v2.select.title")),
                              &selectText, nullptr, m_pane);
    selectText->setText(lc(QStringLiteral("scanner.v2.select.message")));
    m_selectPage->setObjectName(QStringLiteral("noSelection"));
    auto *retry = new QPushButton(lc(QStringLiteral("scanner.v2.action.retry")), m_pane);
    retry->setObjectName(QStringLiteral("retry"));
    connect(retry, &QPushButton::clicked, this, [this] { m_model.retryConnection(); });
    m_errorPage = emptyState(symbol("dialog-warning", QStyle::SP_MessageBoxWarning, this), lc(QStringLiteral("scanner.v2.error.title")),
                             &m_errorText, retry, m_pane);
    m_errorPage->setObjectName(QStringLiteral("connectionFailed"));
    m_connectingPage = centred(statusPanel(&m_connectingText, m_pane), m_pane);
    m_connectingPage->setObjectName(QStringLiteral("connecting"));

    // The two layouts: content area (with the busy overlay), divider, action bar.
    m_layoutPage = new QWidget(m_pane);
    auto *layoutColumn = new QVBoxLayout(m_layoutPage);
    layoutColumn->setContentsMargins(0, 0, 0, 0);
    layoutColumn->setSpacing(0);
    // Content and overlay share one grid cell, so the overlay covers the content exactly. The
    // action bar lies outside this area, which leaves Cancel within reach while the overlay is
    // shown.
    auto *contentArea = new QWidget(m_layoutPage);
    auto *overlapping = new QGridLayout(contentArea);
    overlapping->setContentsMargins(0, 0, 0, 0);
    m_content = new QStackedWidget(contentArea);
    overlapping->addWidget(m_content, 0, 0);
    // Created after m_content and therefore stacked above it.
    m_overlay = new QWidget(contentArea);
    m_overlay->setObjectName(QStringLiteral("busyOverlay"));
    m_overlay->setAutoFillBackground(true);
    QPalette shade = m_overlay->palette();
    // Black at an alpha of 31 of 255 (0.12 * 255 = 30.6, rounded), so the content stays visible
    // below.
    shade.setColor(QPalette::Window, QColor(0, 0, 0, qRound(0.12 * 255)));
    m_overlay->setPalette(shade);
    auto *overlayLayout = new QGridLayout(m_overlay);
    overlayLayout->addWidget(statusPanel(&m_overlayText, m_overlay), 0, 0, Qt::AlignCenter);
    overlapping->addWidget(m_overlay, 0, 0);
    layoutColumn->addWidget(contentArea, 1);

    auto *compact = new QWidget(m_content);
    compact->setObjectName(QStringLiteral("compact"));
    {
        auto *column = new QVBoxLayout(compact);
        column->setContentsMargins(16, 0, 16, 0);
        column->setSpacing(12);
        column->addStretch();
        m_summary = new QPushButton(compact);
        m_summary->setObjectName(QStringLiteral("summary"));
        m_summary->setFlat(true);
        m_summary->setCursor(Qt::PointingHandCursor);
        m_summary->setToolTip(lc(QStringLiteral("scanner.v2.action.details")));
        // The summary only opens the details; closing them is left to the button in the header.
        connect(m_summary, &QPushButton::clicked, this, [this] { m_model.setDetailsExpanded(true); });
        column->addWidget(m_summary, 0, Qt::AlignHCenter);
        // The compact layout has a switch of its own, so refreshLayouts() has to bring it up to
        // date separately from the settings panel.
        m_compactDestination = ScannerSettingsPanel::makeDestinationSwitch(m_model, compact);
        column->addWidget(m_compactDestination, 0, Qt::AlignHCenter);
        column->addStretch();
    }
    // Index 0 of m_content, which refreshLayouts() selects for the compact layout; the expanded
    // one follows as index 1.
    m_content->addWidget(compact);

    auto *expanded = new QWidget(m_content);
    expanded->setObjectName(QStringLiteral("expanded"));
    {
        auto *row = new QHBoxLayout(expanded);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_previewPane = new QStackedWidget(expanded);
        m_preview = new ScanPreviewView(m_previewPane);
        // Each change of a drag goes to the model; refreshLayouts() later hands the model's area
        // back through setSelection(), which does not call this again.
        m_preview->onSelectionChange = [this](const std::optional<QRectF> &selection) { m_model.setSelectionRect(selection); };
        // Index 0 of m_previewPane. The placeholder becomes 1 and the feeder note 2, and
        // refreshLayouts() selects them by these numbers.
        m_previewPane->addWidget(m_preview);
        m_placeholderOverview = new QPushButton(lc(QStringLiteral("scanner.v2.action.overview")), m_previewPane);
        m_placeholderOverview->setObjectName(QStringLiteral("placeholderOverview"));
        connect(m_placeholderOverview, &QPushButton::clicked, this, [this] { ScannerSettingsPanel::startOverview(m_model); });
        QLabel *previewText = nullptr;
        QWidget *placeholder = emptyState(symbol("select-rectangular", QStyle::SP_FileDialogDetailedView, this),
                                          lc(QStringLiteral("scanner.v2.preview.title")), &previewText, m_placeholderOverview,
                                          m_previewPane);
        previewText->setText(lc(QStringLiteral("scanner.v2.preview.message")));
        m_previewPane->addWidget(placeholder);
        QLabel *feederText = nullptr;
        QWidget *feeder = emptyState(symbol("edit-copy", QStyle::SP_FileIcon, this), lc(QStringLiteral("scanner.v2.feeder.title")),
                                     &feederText, nullptr, m_previewPane);
        feederText->setText(lc(QStringLiteral("scanner.v2.feeder.message")));
        m_previewPane->addWidget(feeder);
        row->addWidget(m_previewPane, 1);
        auto *divider = new QFrame(expanded);
        divider->setFrameShape(QFrame::VLine);
        row->addWidget(divider);
        auto *scroll = new QScrollArea(expanded);
        // The width is fixed and sideways scrolling is off, so the settings must fit into 300 less
        // the frame and any vertical scroll bar.
        scroll->setFixedWidth(300);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        m_settings = new ScannerSettingsPanel(m_model, scroll);
        scroll->setWidget(m_settings);
        row->addWidget(scroll);
    }
    m_content->addWidget(expanded);

    auto *barLine = new QFrame(m_layoutPage);
    barLine->setFrameShape(QFrame::HLine);
    layoutColumn->addWidget(barLine);
    auto *bar = new QWidget(m_layoutPage);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 16, 16, 16);
    barRow->addStretch();
    // The arrow in the text stands for the Return key, which keyPressEvent() turns into a click on
    // this button.
    m_scan = new QPushButton(symbol("scanner", QStyle::SP_DialogOkButton, this),
                             lc(QStringLiteral("scanner.v2.action.scan")) + QStringLiteral("  ↩"), bar);
    m_scan->setObjectName(QStringLiteral("scan"));
    m_scan->setMinimumWidth(220);
    connect(m_scan, &QPushButton::clicked, this, [this] { m_model.startScan(); });
    barRow->addWidget(m_scan);
    // Takes turns with the scan button in the same place; refreshLayouts() shows one of the two.
    m_cancel = new QPushButton(symbol("process-stop", QStyle::SP_DialogCancelButton, this),
                               lc(QStringLiteral("scanner.v2.action.cancel")), bar);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setMinimumWidth(220);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancel(); });
    barRow->addWidget(m_cancel);
    barRow->addStretch();
    for (QPushButton *button : {m_scan, m_cancel}) {
        QFont font = button->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.2);
        button->setFont(font);
    }
    layoutColumn->addWidget(bar);

    // These pages are switched by pointer, so their order here does not matter, unlike in
    // m_content and m_previewPane.
    for (QWidget *page : {m_emptyPage, m_selectPage, m_errorPage, m_connectingPage, m_layoutPage})
        m_pane->addWidget(page);

    // Hint bar.
    m_hintBar = new QWidget(this);
    m_hintBar->setObjectName(QStringLiteral("scanSnapHint"));
    {
        auto *row = new QHBoxLayout(m_hintBar);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(10);
        auto *icon = new QLabel(m_hintBar);
        icon->setPixmap(symbol("document-scan", QStyle::SP_FileIcon, this).pixmap(18, 18));
        row->addWidget(icon);
        m_hintText = new QLabel(m_hintBar);
        m_hintText->setWordWrap(true);
        m_hintText->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(m_hintText, 1);
        row->addSpacing(8);
        m_hintOpen = new QPushButton(lc(QStringLiteral("scanner.v2.scansnap.open")), m_hintBar);
        m_hintOpen->setFlat(true);
        connect(m_hintOpen, &QPushButton::clicked, this, [] {
            // Looked up at the click rather than remembered; without a path nothing is opened.
            if (const std::optional<QString> app = ScanSnapDetection::companionAppPath())
                QDesktopServices::openUrl(QUrl::fromLocalFile(*app));
        });
        row->addWidget(m_hintOpen);
        m_hintHelp = new QPushButton(lc(QStringLiteral("scanner.v2.scansnap.help")), m_hintBar);
        m_hintHelp->setFlat(true);
        connect(m_hintHelp, &QPushButton::clicked, this, [this] { openProvidedURL(m_model.scanSnapHelpURL); });
        row->addWidget(m_hintHelp);
        auto *dismiss = new QToolButton(m_hintBar);
        dismiss->setObjectName(QStringLiteral("dismissHint"));
        dismiss->setAutoRaise(true);
        dismiss->setIcon(symbol("window-close", QStyle::SP_TitleBarCloseButton, this));
        dismiss->setToolTip(lc(QStringLiteral("scanner.v2.scansnap.dismiss")));
        connect(dismiss, &QToolButton::clicked, this, [this] { m_model.dismissScanSnapHint(); });
        row->addWidget(dismiss);
    }
    stack->addWidget(m_hintBar);
    setFocusPolicy(Qt::StrongFocus); // the keys of the window when no control has them

    connect(&m_model, &ScannerViewModel::changed, this, &ScannerRootView::refresh);
    // Fills the pages, picks the first one and sets the visibility that the construction above
    // left open; later runs come from changed().
    refresh();
}

// The order of the tests decides. A chosen device with both an error and no capabilities gives
// connectionFailed, not connecting. Getting past the last test means capabilities are present,
// which refreshLayouts() relies on.
ScannerRootView::State ScannerRootView::state(const ScannerViewModel &model)
{
    if (model.devices().isEmpty())
        return State::noScanner;
    if (!model.selectedDeviceID())
        return State::noSelection;
    if (model.connectionError())
        return State::connectionFailed;
    if (!model.capabilities())
        return State::connecting;
    return model.detailsExpanded() ? State::expanded : State::compact;
}

void ScannerRootView::keyPressEvent(QKeyEvent *event)
{
    // Keys no control inside took: Return scans, Escape cancels (an open
    // list, such as the source picker's, takes its own Return and Escape).
    const bool layouts = m_shown == State::expanded || m_shown == State::compact;
    // The visible button decides what a key does: while busy the scan button is hidden, so Return
    // starts nothing, and Escape acts only while Cancel is shown. Key_Enter is the one on the
    // number pad.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && layouts && m_scan->isVisible()) {
        m_scan->click();
        return;
    }
    if (event->key() == Qt::Key_Escape && layouts && m_cancel->isVisible()) {
        m_cancel->click();
        return;
    }
    // Other keys go to the base class, which lets them pass on to the parent.
    QWidget::keyPressEvent(event);
}

void ScannerRootView::openProvidedURL(const std::function<std::optional<QUrl>()> &provider)
{
    // Calling an empty std::function throws, so it is checked first; a provider that returns no
    // address simply opens nothing.
    if (!provider)
        return;
    if (const std::optional<QUrl> url = provider())
        QDesktopServices::openUrl(*url);
}

void ScannerRootView::refresh()
{
    refreshDevices();
    // Set before the switch because refreshLayouts() reads it, as does keyPressEvent() between
    // refreshes.
    m_shown = state(m_model);
    // Without capabilities neither layout is shown, so there would be nothing to expand.
    m_details->setVisible(m_model.capabilities().has_value());
    m_details->setIcon(symbol(m_model.detailsExpanded() ? "go-up" : "go-down",
                              m_model.detailsExpanded() ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown, this));
    switch (m_shown) {
    case State::noScanner:
        // The provider is tested before it is called, and the button shows only if it yields an
        // address now.
        m_companion->setVisible(m_model.companionAppURL && m_model.companionAppURL().has_value());
        m_pane->setCurrentWidget(m_emptyPage);
        break;
    case State::noSelection:
        m_pane->setCurrentWidget(m_selectPage);
        break;
    case State::connectionFailed:
        // state() returns connectionFailed only when there is an error, so the optional holds a
        // text here.
        m_errorText->setText(*m_model.connectionError()); // the text itself, no key
        m_pane->setCurrentWidget(m_errorPage);
        break;
    case State::connecting:
        // The general connecting text fills in while the model has no message of its own.
        m_connectingText->setText(m_model.statusMessage().isEmpty() ? lc(QStringLiteral("scanner.v2.status.connecting"))
                                                                     : m_model.statusMessage());
        m_pane->setCurrentWidget(m_connectingPage);
        break;
    case State::expanded:
    case State::compact:
        m_pane->setCurrentWidget(m_layoutPage);
        refreshLayouts();
        break;
    }
    refreshHint();
}

void ScannerRootView::refreshDevices()
{
    // The list is reduced to one text and refilled only when that text changes, so other model
    // changes, such as a new status message, leave the picker alone. Devices a (Flat) and b
    // (Feeder) with b chosen give the lines "a, tab, Flat", "b, tab, Feeder" and "b". The chosen
    // id is included because a choice also removes the item for no choice.
    QStringList shown;
    for (const ScannerDeviceItem &item : m_model.devices())
        shown.append(item.id + QLatin1Char('\t') + item.name);
    shown.append(m_model.selectedDeviceID().value_or(QString()));
    const QString signature = shown.join(QLatin1Char('\n'));
    // Set before the early return below, so visibility is right even when the list is unchanged.
    m_devicePicker->setVisible(!m_model.devices().isEmpty());
    m_noDevices->setVisible(m_model.devices().isEmpty());
    if (signature == m_devicesShown)
        return;
    m_devicesShown = signature;
    // Clearing and refilling moves the current item several times, and none of these steps should
    // be announced.
    const QSignalBlocker blocker(m_devicePicker);
    m_devicePicker->clear();
    // While nothing is chosen, the first item stands for no choice.
    if (!m_model.selectedDeviceID())
        m_devicePicker->addItem(lc(QStringLiteral("scanner.v2.select.title")));
    // The id is stored as item data, where the picker's activated handler reads it back.
    for (const ScannerDeviceItem &item : m_model.devices())
        m_devicePicker->addItem(item.name, item.id);
    // With nothing chosen, index 0 is the item added for that. A chosen id that is not in the list
    // gives -1, and the picker shows no current item.
    m_devicePicker->setCurrentIndex(m_model.selectedDeviceID() ? m_devicePicker->findData(*m_model.selectedDeviceID()) : 0);
}

// Called only for the compact and expanded states. Both layouts share the summary, the overlay and
// the action buttons; the preview and the settings are updated only while expanded.
void ScannerRootView::refreshLayouts()
{
    const bool expanded = m_shown == State::expanded;
    m_content->setCurrentIndex(expanded ? 1 : 0);
    m_summary->setText(ScannerSettingsPanel::settingsSummary(m_model));
    ScannerSettingsPanel::refreshDestinationSwitch(m_compactDestination, m_model);
    if (expanded) {
        // The optional is set here because state() returns expanded only with capabilities
        // present.
        const ScanCapabilities &capabilities = *m_model.capabilities();
        // Three cases: an overview image shows the preview (0), support without an image shows the
        // placeholder with its button (1), and no support shows the feeder note (2).
        if (capabilities.supportsOverview && !m_model.overviewImage().isNull()) {
            m_preview->setImage(m_model.overviewImage());
            // The model's area replaces whatever the view holds, including one just written by a
            // drag.
            m_preview->setSelection(m_model.selectionRect());
            m_previewPane->setCurrentIndex(0);
        } else {
            m_previewPane->setCurrentIndex(capabilities.supportsOverview ? 1 : 2);
        }
        m_placeholderOverview->setEnabled(!m_model.isBusy());
        // The panel is not refreshed while compact; switching to expanded passes through here and
        // brings it up to date.
        m_settings->refresh();
    }
    // Read once, so that the overlay and both buttons agree: busy shows the overlay and Cancel,
    // idle shows only Scan.
    const bool busy = m_model.isBusy();
    m_overlay->setVisible(busy);
    m_overlayText->setText(m_model.statusMessage().isEmpty() ? lc(QStringLiteral("scanner.v2.status.scanning")) : m_model.statusMessage());
    m_scan->setVisible(!busy);
    m_cancel->setVisible(busy);
}

void ScannerRootView::refreshHint()
{
    m_hintBar->setVisible(m_model.scanSnapHintVisible());
    // The text and the links are asked of the model only while the hint is shown.
    if (!m_model.scanSnapHintVisible())
        return;
    m_hintText->setText(m_model.scanSnapHintText());
    m_hintOpen->setVisible(m_model.scanSnapAppInstalled());
    // As with the companion button, help appears only if a provider is set and returns an address.
    m_hintHelp->setVisible(m_model.scanSnapHelpURL && m_model.scanSnapHelpURL().has_value());
}

} // namespace kelvara

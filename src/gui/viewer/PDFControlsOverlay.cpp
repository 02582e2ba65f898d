/*
 * Draws the floating bar of viewer buttons and keeps the state behind it. The state object holds
 * copies of the view's display mode, auto scaling and lock: syncFromView() fetches them, and
 * applyToView() writes the first two back where they differ. Clicks on the bar call the state,
 * which acts on the view; the state announces changes with changed(), and the bar answers by
 * restyling, placing and fading itself in refresh(). A single-shot timer in the state hides the
 * bar after a pause in its use.
 */
#include "gui/viewer/PDFControlsOverlay.h"

#include "core/foundation/text/Localization.h"
#include "gui/viewer/MVPDFDetailViewController.h"
#include "gui/viewer/MVPDFView.h"

#include <QCursor>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>

namespace kelvara {

// Shared by all instances and read at each start of the timer, so a new value applies from the
// next restart.
int PDFControlsState::hideDelayMilliseconds = 2000;

PDFControlsState::PDFControlsState(QObject *parent) : QObject(parent)
{
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] { setVisible(false); });
}

void PDFControlsState::setVisible(bool visible)
{
    // Without this test each repeated call would send changed() and make the bar restyle itself
    // for nothing. Showing does not start the timer; that is left to the caller.
    if (m_visible == visible)
        return;
    m_visible = visible;
    Q_EMIT changed();
}

void PDFControlsState::syncFromView()
{
    if (!pdfView)
        return;
    displayMode = pdfView->displayMode();
    autoScales = pdfView->autoScales();
    isLocked = pdfView->isLocked();
    Q_EMIT changed();
}

void PDFControlsState::applyToView()
{
    if (!pdfView)
        return;
    // Each setter runs only on a difference, so clicking the mode already shown causes no new
    // rendering.
    if (pdfView->displayMode() != displayMode) {
        pdfView->setDisplayMode(displayMode);
        if (MVPDFDetailViewController *pane = pdfView->viewController())
            pane->triggerRender();
    }
    if (pdfView->autoScales() != autoScales)
        pdfView->setAutoScales(autoScales);
    // Needed even if the view was up to date: zoomToFit() and setLayout() write the fields
    // directly, and this signal is what makes the bar show them.
    Q_EMIT changed();
    restartHideTimer();
}

void PDFControlsState::showPDFMenu()
{
    if (!pdfView)
        return;
    // Keeps the bar in place while the menu is open; the countdown begins anew when the menu
    // hides.
    m_hideTimer.stop();
    setVisible(true);
    // Has to be set before makePageMenu(), which reads it for the heading. The page items later
    // act on this same page.
    pdfView->currentPageIndex = pdfView->pageAtVisibleCentre().value_or(0);
    QMenu *menu = pdfView->makePageMenu(true, nullptr);
    // The menu has no parent and popup() returns at once, so it must delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<PDFControlsState> self(this);
    connect(menu, &QMenu::aboutToHide, this, [self] {
        if (self)
            self->restartHideTimer();
    });
    pdfView->validateMenu(menu);
    menu->popup(QCursor::pos());
}

// Starting a running timer begins the delay again, so the bar disappears 2 seconds after the last
// use, not the first.
void PDFControlsState::restartHideTimer() { m_hideTimer.start(hideDelayMilliseconds); }

void PDFControlsState::hideNow()
{
    m_hideTimer.stop();
    setVisible(false);
}

void PDFControlsState::zoomOut()
{
    if (pdfView)
        pdfView->zoomOut();
    restartHideTimer();
}

void PDFControlsState::actualSize()
{
    if (pdfView)
        pdfView->setPDFActualSize();
    // The copy is cleared by hand, as nothing here reads it back from the view; the signal then
    // resets the fit button.
    autoScales = false;
    Q_EMIT changed();
    restartHideTimer();
}

void PDFControlsState::zoomIn()
{
    if (pdfView)
        pdfView->zoomIn();
    restartHideTimer();
}

void PDFControlsState::zoomToFit()
{
    // Works as a switch: a second click turns auto scaling off again.
    autoScales = !autoScales;
    applyToView();
}

void PDFControlsState::setLayout(int mode)
{
    displayMode = mode;
    applyToView();
}

// --- The bar ----------------------------------------------------------------------

namespace {

// Marks a thin vertical line between groups of buttons.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedSize(1, 24); }

protected:
    // An alpha of 77 out of 255 gives white at about 30 percent.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 77)); }
};

} // namespace

// The state is used without a null test, here and in the button handlers, so it must exist already
// and outlive the bar.
PDFControlsOverlay::PDFControlsOverlay(PDFControlsState *state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(14, 10, 14, 10);
    m_row->setSpacing(12);
    m_row->addWidget(makeButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("pdfcontrols.zoomOut"), 32,
                                [this] { m_state->zoomOut(); }));
    m_row->addWidget(makeButton(QStringLiteral("1.magnifyingglass"), QStringLiteral("pdfcontrols.actualSize"), 32,
                                [this] { m_state->actualSize(); }));
    m_row->addWidget(makeButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("pdfcontrols.zoomIn"), 32,
                                [this] { m_state->zoomIn(); }));
    m_row->addWidget(new Divider(this));
    m_fit = makeButton(QStringLiteral("arrow.up.left.and.arrow.down.right.circle"), QStringLiteral("pdfcontrols.zoomToFit"),
                       32, [this] { m_state->zoomToFit(); });
    m_row->addWidget(m_fit);
    m_row->addWidget(new Divider(this));
    auto *modes = new QHBoxLayout;
    modes->setSpacing(6);
    const QStringList icons{QStringLiteral("rectangle"), QStringLiteral("rectangle.grid.1x2"),
                            QStringLiteral("rectangle.split.2x1"), QStringLiteral("rectangle.grid.2x2")};
    const QStringList helps{QStringLiteral("pdfcontrols.singlePage"), QStringLiteral("pdfcontrols.singlePageContinuous"),
                            QStringLiteral("pdfcontrols.twoPages"), QStringLiteral("pdfcontrols.twoPagesContinuous")};
    // The position in both lists is the mode number passed to setLayout(): entry 2 is the two-page
    // mode. refresh() relies on the same order in m_modes, so the lists can only be rearranged
    // together with the mode values.
    for (int mode = 0; mode < 4; ++mode) {
        QToolButton *button = makeButton(icons[mode], helps[mode], 28, [this, mode] { m_state->setLayout(mode); });
        m_modes.append(button);
        modes->addWidget(button);
    }
    m_row->addLayout(modes);
    m_menuDivider = new Divider(this);
    m_row->addWidget(m_menuDivider);
    m_menuButton = makeButton(QStringLiteral("doc.badge.ellipsis"), QStringLiteral("pdfcontrols.pdfMenu"), 32,
                              [this] { m_state->showPDFMenu(); });
    m_row->addWidget(m_menuButton);

    m_opacity = new QGraphicsOpacityEffect(this);
    // Starts fully transparent. The widget is faded, not hidden, so it keeps its place over the
    // page.
    m_opacity->setOpacity(0.0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(250);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_state, &PDFControlsState::changed, this, &PDFControlsOverlay::refresh);
    // Must stay last, since it uses the buttons, the divider, the effect and the animation made
    // above.
    refresh();
}

QToolButton *PDFControlsOverlay::makeButton(const QString &icon, const QString &help, int size,
                                            std::function<void()> action)
{
    // Glyphs that every font has stand in for the symbols named.
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("minus.magnifyingglass"), QStringLiteral("\u2212")},
        {QStringLiteral("1.magnifyingglass"), QStringLiteral("1:1")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("+")},
        {QStringLiteral("arrow.up.left.and.arrow.down.right.circle"), QStringLiteral("\u2922")},
        {QStringLiteral("rectangle"), QStringLiteral("\u25AF")},
        {QStringLiteral("rectangle.grid.1x2"), QStringLiteral("\u2261")},
        {QStringLiteral("rectangle.split.2x1"), QStringLiteral("\u25AF\u25AF")},
        {QStringLiteral("rectangle.grid.2x2"), QStringLiteral("\u229E")},
        {QStringLiteral("doc.badge.ellipsis"), QStringLiteral("\u22EF")},
    };
    auto *button = new QToolButton(this);
    button->setObjectName(help);
    button->setProperty("symbol", icon);
    // An icon without an entry shows its own name as text.
    button->setText(glyphs.value(icon, icon));
    button->setToolTip(Localization::shared().lc(help));
    // The glyph says nothing to assistive technology; the help text does.
    button->setAccessibleName(button->toolTip());
    // Brings the focus events of each button to eventFilter() below.
    button->installEventFilter(this);
    button->setAutoRaise(true);
    button->setFixedSize(size, size);
    button->setCursor(Qt::ArrowCursor);
    connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
}

QList<QToolButton *> PDFControlsOverlay::buttons() const
{
    QList<QToolButton *> all;
    // The mode buttons are found too: a nested layout is no widget, so their parent is the bar
    // itself. The menu button drops out while the document is locked, because refresh() hides it.
    for (QToolButton *button : findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
        if (!button->isHidden())
            all.append(button);
    }
    return all;
}

double PDFControlsOverlay::shownOpacity() const { return m_opacity->opacity(); }

bool PDFControlsOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The keyboard on a button shows the bar, as the pointer over the page
    // does; it hides the usual delay after the keyboard has left.
    if (event->type() == QEvent::FocusIn && qobject_cast<QToolButton *>(watched)) {
        // No countdown runs while a button has the focus. When the focus moves between buttons,
        // the one left starts the timer and the one entered stops it again.
        m_state->stopHideTimer();
        m_state->setVisible(true);
    } else if (event->type() == QEvent::FocusOut && qobject_cast<QToolButton *>(watched)) {
        m_state->restartHideTimer();
    }
    return QWidget::eventFilter(watched, event);
}

void PDFControlsOverlay::refresh()
{
    const auto style = [](QToolButton *button, bool active, bool selected, int fontSize) {
        QString sheet = QStringLiteral("QToolButton { border: none; border-radius: 6px; font-size: %1px; font-weight: 500; "
                                       "color: rgba(255,255,255,%2); background: %3; }")
                            .arg(fontSize)
                            .arg(active ? 255 : selected ? 255 : 217)
                            .arg(selected ? QStringLiteral("rgba(255,255,255,51)") : QStringLiteral("transparent"));
        button->setStyleSheet(sheet);
    };
    // The plain style goes to all buttons first; the fit and mode buttons are restyled afterwards,
    // so this order matters.
    for (QToolButton *button : findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        style(button, false, false, 15);
    m_fit->setProperty("symbol", m_state->autoScales ? QStringLiteral("arrow.up.left.and.arrow.down.right.circle.fill")
                                                     : QStringLiteral("arrow.up.left.and.arrow.down.right.circle"));
    m_fit->setText(m_state->autoScales ? QStringLiteral("\u2B24") : QStringLiteral("\u2922"));
    // Active only brightens the glyph from alpha 217 to 255; the tinted background is kept for
    // selected buttons.
    style(m_fit, m_state->autoScales, false, 15);
    for (int mode = 0; mode < m_modes.size(); ++mode) {
        const bool selected = m_state->displayMode == mode;
        m_modes[mode]->setProperty("isSelected", selected);
        QString sheet =
            QStringLiteral("QToolButton { border: none; border-radius: 6px; font-size: 14px; font-weight: 500; "
                           "color: rgba(255,255,255,%1); background: %2; }")
                .arg(selected ? 255 : 128)
                .arg(selected ? QStringLiteral("rgba(255,255,255,51)") : QStringLiteral("transparent"));
        m_modes[mode]->setStyleSheet(sheet);
    }
    // Done before adjustSize(), so that the bar shrinks when the lock hides the menu button.
    m_menuDivider->setVisible(!m_state->isLocked);
    m_menuButton->setVisible(!m_state->isLocked);
    adjustSize();
    if (parentWidget()) {
        const QWidget *host = parentWidget();
        // Centred, 24 pixels above the lower edge, using the size just adjusted. In a host of 800
        // by 600 a bar of 400 by 52 lands at 200, 524.
        move((host->width() - width()) / 2, host->height() - 24 - height());
    }
    const bool visible = m_state->isVisible();
    // A faded-out bar still lies over the page; this lets the mouse reach what is beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    // refresh() runs on each change of state, so the fade starts only when the visibility has
    // really turned.
    if (visible != m_shownVisible) {
        m_shownVisible = visible;
        m_fade->stop();
        // Starts from the present opacity: a fade-out interrupted at 0.4 turns back from 0.4
        // without a jump.
        m_fade->setStartValue(m_opacity->opacity());
        m_fade->setEndValue(visible ? 1.0 : 0.0);
        m_fade->start();
    }
}

void PDFControlsOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the smoothed edge inside the widget. The fill is black at 153 of
    // 255, which is 60 percent.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, QColor(0, 0, 0, 153));
}

} // namespace kelvara

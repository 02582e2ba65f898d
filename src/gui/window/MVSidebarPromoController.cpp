/*
 * Builds a small card widget, puts it into a container and takes it out again after a fade.
 * attach() asks sidebarPromotionShouldShow() first and keeps the card in m_hostingView, which
 * attach() and dismiss() both test to tell whether there is a card. The card's buttons call back
 * into open(), which hands a URL to m_openURL, and dismiss(), which stores the dismissal before it
 * animates. The widgets are held by QPointer, so a container destroyed earlier leaves null
 * pointers, not dangling ones.
 */
#include "gui/window/MVSidebarPromoController.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/text/Localization.h"
#include "core/navigation/SidebarPromotion.h"
#include "gui/ui/ApplicationImages.h"
#include "gui/ui/ImageDrawing.h"
#include "gui/ui/LinkOpener.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvara {
namespace {

QPixmap tinted(const QString &name, int size, const QColor &color)
{
    return QPixmap::fromImage(imageWithColor(applicationImage(name, QSize(size, size)), color));
}

QFont scaled(QFont font, double factor, bool bold = false)
{
    // The font comes by value, so the caller's stays as it was: 10 points become 9.5 with the
    // factor 0.95 and 8.5 with 0.85. It must have a point size, since QFont reports -1 for a font
    // set in pixels.
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

} // namespace

// `defaults` is kept as a reference, so the object passed in must outlive the controller.
MVSidebarPromoController::MVSidebarPromoController(QObject *parent, std::function<QDateTime()> now,
                                                   UserDefaults *defaults)
    : QObject(parent),
      m_now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); }),
      m_defaults(defaults ? *defaults : UserDefaults::standard()),
      m_openURL([](const QUrl &url) { openURLString(url.toString()); })
{
}

void MVSidebarPromoController::attach(QWidget *container)
{
    // A card that is still fading out counts as attached. The clock is read only when the first
    // two tests pass.
    if (!container || m_hostingView || !sidebarPromotionShouldShow(m_defaults, m_now()))
        return;
    m_container = container;
    m_hostingView = makeView(container);
    if (container->layout())
        container->layout()->addWidget(m_hostingView);
    container->show();
}

void MVSidebarPromoController::dismiss()
{
    // Stored before the guard, so the dismissal is kept even when no card is attached or a fade is
    // already running.
    m_defaults.setValue(QLatin1String(kSidebarPromoDismissedKey), true);
    if (!m_hostingView || m_fade)
        return;
    auto *opacity = new QGraphicsOpacityEffect(m_hostingView);
    // A new effect has the opacity 0.7, and the animation, having no start value, begins at the
    // current one: without this line the card would jump to 70 % first.
    opacity->setOpacity(1.0);
    m_hostingView->setGraphicsEffect(opacity);
    m_fade = new QPropertyAnimation(opacity, "opacity", this);
    m_fade->setDuration(200);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (m_hostingView)
            m_hostingView->deleteLater();
        // deleteLater() frees the card only once control is back in the event loop; clearing the
        // pointer makes hostingView() report none at once.
        m_hostingView = nullptr;
        if (m_container)
            m_container->hide();
    });
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void MVSidebarPromoController::open() { m_openURL(appWebsiteURL(QStringLiteral("/ios?ref=sidebar"))); }

QFrame *MVSidebarPromoController::makeView(QWidget *parent)
{
    auto *view = new QFrame(parent);
    view->setObjectName(QStringLiteral("sidebarPromotion"));
    view->setAutoFillBackground(true);
    view->setBackgroundRole(QPalette::AlternateBase);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *divider = new QFrame(view);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    // No alignment of the row itself: an aligned layout is held to its size
    // hint's height and would cut off the wrapped lines of a narrow card.
    column->addLayout(row);

    const QPalette palette = view->palette();
    auto *symbol = new QLabel(view);
    symbol->setPixmap(tinted(QStringLiteral("iphone"), 20, palette.color(QPalette::Highlight)));
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(lc(QStringLiteral("sidebar.promo.ios.title")), view);
    title->setFont(scaled(view->font(), 0.95, true));
    title->setWordWrap(true);
    auto *message = new QLabel(lc(QStringLiteral("sidebar.promo.ios.message")), view);
    message->setFont(scaled(view->font(), 0.85));
    message->setWordWrap(true);
    message->setForegroundRole(QPalette::PlaceholderText);
    auto *link = new QPushButton(lc(QStringLiteral("sidebar.promo.ios.action")), view);
    link->setObjectName(QStringLiteral("promotionLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(scaled(view->font(), 0.85));
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: palette(link); }"));
    connect(link, &QPushButton::clicked, this, &MVSidebarPromoController::open);
    texts->addWidget(title);
    texts->addWidget(message);
    texts->addSpacing(2);
    texts->addWidget(link, 0, Qt::AlignLeft);
    // The stretch of 1 gives the texts the spare width and keeps the close button at the far edge.
    row->addLayout(texts, 1);

    auto *close = new QToolButton(view);
    close->setObjectName(QStringLiteral("promotionClose"));
    close->setAutoRaise(true);
    close->setIcon(tinted(QStringLiteral("xmark"), 10, palette.color(QPalette::PlaceholderText)));
    close->setToolTip(lc(QStringLiteral("sidebar.promo.ios.dismiss")));
    connect(close, &QToolButton::clicked, this, &MVSidebarPromoController::dismiss);
    row->addWidget(close, 0, Qt::AlignTop);
    return view;
}

} // namespace kelvara

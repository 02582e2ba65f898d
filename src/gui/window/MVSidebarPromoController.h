#pragma once

#include <QDateTime>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QPropertyAnimation;

namespace kelvara {

class UserDefaults;

// The small promotion of the mobile edition at the bottom of the sidebar:
// the phone symbol, "sidebar.promo.ios.title", "sidebar.promo.ios.message",
// a link "sidebar.promo.ios.action" to the product page
// ("/ios?ref=sidebar") and a close button ("sidebar.promo.ios.dismiss")
// that removes it for good (kSidebarPromoDismissedKey). Shown only until the
// promotion ends (sidebarPromotionShouldShow()).
//
// The layout that owns it gives it the place below the tree; the tree's own
// layout keeps its last rows above the promotion.
//
// Main thread only.
class MVSidebarPromoController : public QObject
{
    Q_OBJECT

public:
    // `now`: the clock (the system's when empty); `defaults`: where the
    // closing is kept (the standard user defaults when null).
    explicit MVSidebarPromoController(QObject *parent = nullptr, std::function<QDateTime()> now = {},
                                      UserDefaults *defaults = nullptr);

    // Puts the promotion into `container` (whose layout takes it) and shows
    // the container, unless it must not show or is attached already.
    void attach(QWidget *container);
    // Closes it for good: the default is stored at once, the promotion fades
    // out in 0.2 s and leaves the container (hidden again).
    void dismiss();
    // The link's action; opens the page with the desktop's browser unless
    // another opener is set.
    void open();
    void setURLOpener(std::function<void(const QUrl &)> opener) { m_openURL = std::move(opener); }

    // The promotion while it is attached.
    QWidget *hostingView() const { return m_hostingView; }

private:
    QFrame *makeView(QWidget *parent);

    std::function<QDateTime()> m_now;
    UserDefaults &m_defaults;
    std::function<void(const QUrl &)> m_openURL;
    QPointer<QFrame> m_hostingView;
    QPointer<QWidget> m_container;
    QPointer<QPropertyAnimation> m_fade;
};

} // namespace kelvara

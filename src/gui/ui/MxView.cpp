/*
 * A container that embeds the view of one view controller, keeps it filling its area and passes
 * its minimum size on to the layout around it. setViewController() detaches the previous
 * controller before it takes the next, and the destructor uses the same removal. Appearance
 * settings arrive as keys and values through event() and setValueForUndefinedKey(), which sets
 * background, opacity, borders and corner radius from them. A delegate, when there is one,
 * supplies the context menu and hears when it closes.
 */
#include "gui/ui/MxView.h"

#include "core/foundation/types/LenientConversions.h"
#include "gui/ui/InterfaceKeys.h"
#include "gui/ui/InterfaceLocalization.h"
#include "gui/ui/MVMenuDelegate.h"
#include "gui/ui/MxViewControllerBase.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QMenu>

#include <algorithm>

namespace kelvara {
namespace {

QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (first < last && blank(text.at(first)))
        ++first;
    while (last > first && blank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

// The nearest view controller whose view is `view` or holds it.
MxViewControllerBase *enclosingController(QWidget *view)
{
    for (QWidget *widget = view; widget; widget = widget->parentWidget()) {
        if (MxViewControllerBase *controller = MxViewControllerBase::controllerOfView(widget))
            return controller;
        // Tested after the lookup, so a window's own controller still counts, but the search does
        // not go on to the parent of a dialog.
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

} // namespace

MxView::MxView(QWidget *parent) : VavNSView(parent) {}

MxView::~MxView()
{
    // Deleted at once, since a deferred deletion needs an event loop that still runs.
    removeViewController(Removal::deleteNow);
}

MxViewControllerBase *MxView::viewController() const
{
    return m_viewController;
}

void MxView::setViewController(MxViewControllerBase *controller)
{
    // Without this, setting the current controller again would remove it and schedule its
    // deletion.
    if (controller == m_viewController)
        return;
    removeViewController(Removal::deleteLater);
    m_viewController = controller;
    if (!controller)
        return;
    // The controller becomes a child of the nearest enclosing controller, else of this view; the
    // comparison keeps it from becoming its own parent.
    MxViewControllerBase *parentController = enclosingController(this);
    controller->setParent(parentController && parentController != controller ? static_cast<QObject *>(parentController)
                                                                              : this);
    QWidget *view = controller->view();
    view->setParent(this);
    view->setGeometry(rect());
    // setParent() hides a widget, so it has to be shown again.
    view->show();
    updateGeometry();
}

void MxView::removeViewController(Removal removal)
{
    MxViewControllerBase *controller = m_viewController;
    if (!controller)
        return;
    // Cleared first, so calls that come back while the view is being hidden find no controller
    // here, and a nested removal does nothing.
    m_viewController = nullptr;
    if (QWidget *view = controller->viewIfLoaded()) {
        view->hide(); // the controller sees its view disappear
        view->setParent(nullptr);
    }
    updateGeometry();
    // Detached so that the old parent's destruction cannot delete it too. With
    // m_keepsReplacedControllers a replaced controller then lives on without a parent.
    controller->setParent(nullptr);
    switch (removal) {
    case Removal::deleteNow:
        delete controller;
        return;
    case Removal::deleteLater:
        if (m_keepsReplacedControllers)
            return;
        // The replacement may come from one of the controller's own calls.
        controller->deleteLater();
        return;
    }
}

MVMenuDelegate *MxView::menuDelegate() const
{
    return dynamic_cast<MVMenuDelegate *>(m_menuDelegate.data());
}

void MxView::setAlphaValue(double alpha)
{
    m_alphaValue = alpha;
    if (alpha >= 1.0) {
        // Passing null also deletes the effect installed before.
        setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

void MxView::setValueForUndefinedKey(const QString &key, const QVariant &value)
{
    if (!value.isValid())
        return;
    handleIBKey(key, {
                         {{QStringLiteral("color"), QStringLiteral("bgcolor"), QStringLiteral("background"),
                           QStringLiteral("bg"), QStringLiteral("backgroundcolor")},
                          [&] { setBackgroundFromKey(value); }},
                         {{QStringLiteral("opaque")},
                          [&] {
                              // A value that is no number counts as not opaque, and the signal is
                              // sent even when nothing changed.
                              const bool opaque = isNumberKind(variantKind(value)) && toBool(value);
                              m_isViewOpaque = opaque;
                              Q_EMIT opaqueChanged(opaque);
                          }},
                         {{QStringLiteral("alpha")},
                          [&] {
                              if (!isNumberKind(variantKind(value)))
                                  return;
                              setAlphaValue(toDouble(value));
                              update();
                          }},
                         {{QStringLiteral("border")},
                          [&] {
                              if (variantKind(value) != VariantKind::Text)
                                  return;
                              setBordersFromKey(value.toString());
                              update();
                          }},
                         {{QStringLiteral("corner"), QStringLiteral("cornerradius")},
                          [&] {
                              if (isNumberKind(variantKind(value)))
                                  setCornerRadius(static_cast<double>(toFloat(value)));
                          }},
                     });
}

void MxView::setBackgroundFromKey(const QVariant &value)
{
    if (value.typeId() == QMetaType::QColor) {
        setBackgroundColor(value.value<QColor>());
    } else if (variantKind(value) == VariantKind::Text) {
        // Text that is no hex colour gives an invalid QColor. m_alphaValue is read now; a later
        // setAlphaValue() does not come back to this colour.
        setBackgroundColor(colorFromHexString(value.toString(), m_alphaValue).value_or(QColor()));
    }
    update();
}

void MxView::setBordersFromKey(const QString &list)
{
    // " Top, left" sets the top and left borders, and unknown elements are skipped. Sides are only
    // switched on here, so a second list adds to the first.
    for (const QString &element : list.split(u',')) {
        const QString side = trimmedOfSpacesAndTabs(element).toLower();
        if (side == QLatin1String("top"))
            m_borderTop = true;
        else if (side == QLatin1String("bottom"))
            m_borderBottom = true;
        else if (side == QLatin1String("left"))
            m_borderLeft = true;
        else if (side == QLatin1String("right"))
            m_borderRight = true;
    }
}

void MxView::awakeFromNib()
{
    localizeTree(this);
}

std::optional<QColor> MxView::colorFromHexString(const QString &text, double alpha)
{
    QString digits = trimmedOfSpacesAndTabs(text);
    if (digits.startsWith(u'#'))
        digits.remove(0, 1);
    // "#f80" becomes "ff8800", which is read as 255, 136, 0.
    if (digits.size() == 3)
        digits = QString(2, digits.at(0)) + QString(2, digits.at(1)) + QString(2, digits.at(2));
    if (digits.size() != 6)
        return std::nullopt;
    const auto isHexDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    // toInt() would accept a sign, as in "+f", and its errors are not looked at below, so the
    // digits are checked first.
    if (!std::all_of(digits.cbegin(), digits.cend(), isHexDigit))
        return std::nullopt;
    int components[3];
    for (int i = 0; i < 3; ++i)
        components[i] = QStringView(digits).mid(i * 2, 2).toInt(nullptr, 16);
    QColor color = QColor::fromRgbF(components[0] / 255.0f, components[1] / 255.0f, components[2] / 255.0f);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QSize MxView::minimumSizeHint() const
{
    const QWidget *view = m_viewController ? m_viewController->viewIfLoaded() : nullptr;
    if (!view)
        return VavNSView::minimumSizeHint();
    // As a layout reads a widget's minimum: a minimum set on the view wins
    // over the one its own layout asks for.
    const QSize hint = view->minimumSizeHint();
    const QSize set = view->minimumSize();
    // Width and height are decided separately: a set minimum of 300 × 0 with a hint of 200 × 120
    // gives 300 × 120. A hint of -1, meaning none, counts as 0.
    return {set.width() > 0 ? set.width() : std::max(hint.width(), 0),
            set.height() > 0 ? set.height() : std::max(hint.height(), 0)};
}

bool MxView::event(QEvent *event)
{
    if (const auto key = interfaceKeyOfEvent(this, event); key && key->value.isValid())
        setValueForUndefinedKey(key->key, key->value);
    // The embedded view's minimum changed: whatever holds this view asks again.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return VavNSView::event(event);
}

void MxView::resizeEvent(QResizeEvent *event)
{
    VavNSView::resizeEvent(event);
    if (m_viewController) {
        if (QWidget *view = m_viewController->viewIfLoaded())
            view->setGeometry(rect());
    }
}

void MxView::contextMenuEvent(QContextMenuEvent *event)
{
    MVMenuDelegate *delegate = menuDelegate();
    // The delegate's answer replaces m_menu even when it is null; without a delegate a menu
    // already set is used.
    if (delegate)
        m_menu = delegate->menuForView(this, event);
    if (!m_menu) {
        event->ignore();
        return;
    }
    QMenu *menu = m_menu;
    if (delegate) {
        delegate->updateMenuVisibility(menu);
        // popup() returns at once, so the closing is reported through this signal. The single shot
        // keeps a reused menu from collecting one connection per opening, and the delegate is
        // looked up again because it may have changed by then.
        connect(menu, &QMenu::aboutToHide, this, [this, menu] {
            if (MVMenuDelegate *closing = menuDelegate())
                closing->didCloseMenu(menu);
        }, Qt::SingleShotConnection);
    }
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace kelvara

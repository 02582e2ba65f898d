#pragma once

#include "gui/ui/VavNSView.h"

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>


namespace kelvara {

class MVMenuDelegate;
class MxViewControllerBase;

// The application's container view: interface descriptions set its look
// through keys (background colour, corner radius, alpha, border flags), it
// can host one view controller, and it asks a menu delegate for its context
// menu. The library window's loading overlay is one.
//
// Interface keys (dynamic properties of these names arrive here too; see
// setValueForUndefinedKey()), matched in any letter case after a leading
// "IB" and "$" are dropped; keys without a value and other keys are left
// alone:
//   "color", "bgcolor", "background", "bg", "backgroundcolor"
//            a colour: the background; a text: its hexadecimal colour with
//            the current alpha value, none when it does not parse
//   "opaque" a number's truth, anything else false
//   "alpha"  a number: the alpha value (the view and its subviews)
//   "border" a text listing "top", "bottom", "left", "right" (comma-separated,
//            any case): those flags are set; none is ever cleared
//   "corner", "cornerradius"  a number: the corner radius
// Keys apply in the order they are set, so a colour given as text takes the
// alpha value the view has at that moment. The border flags and opacity are
// recorded for the screens; drawing does not use them.
//
// Embedding (setViewController()): the controller's view fills the view and
// follows its size, and its minimum size is this view's (so a layout or a
// split view holding this view never squeezes the embedded view below what
// it needs); the controller becomes a child (a QObject child) of the
// nearest view controller whose view holds this one (this view included),
// else of this view. The view owns its controller: a replaced controller's
// view is taken out and the controller deleted on the next turn of the
// event loop; the controller goes with the view at the latest. A view that
// keeps replaced controllers (setKeepsReplacedControllers()) only takes them
// out, without parent, for their holder to install again or delete; the one
// embedded when the view goes still goes with it.
//
// The menu delegate is a QObject deriving from MVMenuDelegate, held weakly.
// With one, the context menu is the delegate's answer of the moment (none
// when it has none); without one, the menu set with setMenu(). Menus stay
// their owners'.
//
// Main thread only.
class MxView : public VavNSView
{
    Q_OBJECT

public:
    explicit MxView(QWidget *parent = nullptr);
    ~MxView() override;

    // The embedded view's minimum size; the plain view's without one.
    QSize minimumSizeHint() const override;

    MxViewControllerBase *viewController() const;
    // Embeds `controller` (see the class comment); the one embedded already
    // changes nothing; null removes the current one.
    void setViewController(MxViewControllerBase *controller);

    void setKeepsReplacedControllers(bool keeps) { m_keepsReplacedControllers = keeps; }

    void setMenuDelegate(QObject *delegate) { m_menuDelegate = delegate; }
    MVMenuDelegate *menuDelegate() const;
    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu) { m_menu = menu; }

    bool borderTop() const { return m_borderTop; }
    bool borderLeft() const { return m_borderLeft; }
    bool borderRight() const { return m_borderRight; }
    bool borderBottom() const { return m_borderBottom; }
    bool isViewOpaque() const { return m_isViewOpaque; }
    double alphaValue() const { return m_alphaValue; }
    void setAlphaValue(double alpha);

    void setValueForUndefinedKey(const QString &key, const QVariant &value);

    // Once the interface description is loaded: localises the tool tips of
    // the view and, recursively, its subviews' texts.
    void awakeFromNib();

    // The colour of a hexadecimal text with `alpha`: spaces and tabs around
    // it and one leading "#" are dropped; three digits stand for six (f0a
    // reads ff00aa); anything but six hexadecimal digits gives none.
    static std::optional<QColor> colorFromHexString(const QString &text, double alpha);

Q_SIGNALS:
    // The opaque flag changed (the "opaque" key).
    void opaqueChanged(bool opaque);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setBackgroundFromKey(const QVariant &value);
    void setBordersFromKey(const QString &list);
    enum class Removal { deleteNow, deleteLater };
    void removeViewController(Removal removal);

    QPointer<MxViewControllerBase> m_viewController;
    QPointer<QObject> m_menuDelegate;
    QPointer<QMenu> m_menu;
    bool m_borderTop = false;
    bool m_borderLeft = false;
    bool m_borderRight = false;
    bool m_borderBottom = false;
    bool m_isViewOpaque = false;
    double m_alphaValue = 1.0;
    bool m_keepsReplacedControllers = false;
};

} // namespace kelvara

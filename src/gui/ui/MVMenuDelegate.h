#pragma once

class QContextMenuEvent;
class QMenu;
class QWidget;

namespace kelvara {

// What a view asks the controller that owns it about its context menus.
// Adopted by controllers (QObjects) that also derive from this class; the
// views (MVTableView, the configurable container view) hold their delegate
// weakly, as a QObject, and reach this interface by dynamic_cast.
//
// Every function is optional: the defaults do what a delegate that does not
// offer it would cause. Called on the main thread only.
class MVMenuDelegate
{
public:
    virtual ~MVMenuDelegate() = default;

    // The context menu to show for `view` now, or null for none. The
    // delegate keeps owning the menu it answers.
    virtual QMenu *menuForView(QWidget *view, QContextMenuEvent *event)
    {
        (void)view;
        (void)event;
        return nullptr;
    }

    // A context or header menu of the view has closed.
    virtual void didCloseMenu(QMenu *menu) { (void)menu; }

    // Shows or hides the menu's items before it opens.
    virtual void updateMenuVisibility(QMenu *menu) { (void)menu; }
};

} // namespace kelvara

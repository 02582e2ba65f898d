#pragma once

#include <QPointer>
#include <QWidget>

namespace kelvara {

// A widget that hosts another widget (given as a view controller or as a
// view; on this system both are widgets) and resizes its window to fit it.
//
// Setting either property to a widget V: when the extension view lies in a
// window, the window's content area takes V's size, its top edge staying
// where it was; then every subview is removed (detached, see
// setContainedView) and V fills the extension view and follows its size.
// Setting either to null only clears the property. The extension view owns
// the installed widget. Main thread only.
class ExtensionView : public QWidget
{
    Q_OBJECT

public:
    explicit ExtensionView(QWidget *parent = nullptr);

    QWidget *containerViewController() const { return m_containerViewController; }
    void setContainerViewController(QWidget *controller);

    QWidget *containerView() const { return m_containerView; }
    void setContainerView(QWidget *view);

private:
    void install(QWidget *view);

    QPointer<QWidget> m_containerViewController;
    QPointer<QWidget> m_containerView;
};

} // namespace kelvara

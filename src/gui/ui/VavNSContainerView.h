#pragma once

#include "gui/ui/VavNSView.h"

#include <QPointer>

namespace kelvara {

// A VavNSView that hosts one content widget (its view controller), filling
// it and following its size.
//
// The container owns the installed widget until it is replaced; a replaced
// widget is detached (hidden, without parent) and belongs to whoever keeps
// it. Main thread only.
class VavNSContainerView : public VavNSView
{
    Q_OBJECT

public:
    explicit VavNSContainerView(QWidget *parent = nullptr);

    QWidget *viewController() const { return m_viewController; }
    // Installs `controller` in place of every subview; setting the installed
    // one again changes nothing; null removes the installed one.
    void setViewController(QWidget *controller);

private:
    QPointer<QWidget> m_viewController;
};

} // namespace kelvara

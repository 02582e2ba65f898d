#pragma once

#include "gui/ui/MxViewControllerBase.h"

#include <QUrl>
#include <QWidget>

class QLabel;

namespace kelvara {

class MxLoadingStatus;
class MxLoadingIndicator;

// The loading screen of a library window: centred, 16 pixels apart, the
// title "overlay.loading.title", the load's progress (MxLoadingIndicator),
// its message (secondary colour) and, 8 pixels further down, the link
// "overlay.loading.moreInfo" to the help page about loading, opened in the
// desktop's browser. Follows the status it is given. Main thread only.
class MxOverlayView : public QWidget
{
    Q_OBJECT

public:
    MxOverlayView(MxLoadingStatus &status, QUrl faqLoadUrl, QWidget *parent = nullptr);

    const QUrl &faqLoadUrl() const { return m_faqLoadUrl; }
    MxLoadingIndicator *indicator() const { return m_indicator; }
    QLabel *messageLabel() const { return m_message; }
    QLabel *linkLabel() const { return m_link; }

private:
    void refresh();

    MxLoadingStatus &m_status;
    const QUrl m_faqLoadUrl;
    MxLoadingIndicator *m_indicator = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_link = nullptr;
};

// The loading overlay's first content: an MxOverlayView of the shared
// loading status with the help page "faqload" (helpURL()). Main thread only.
class MxOverlayViewController : public MxViewControllerBase
{
    Q_OBJECT

public:
    using MxViewControllerBase::MxViewControllerBase;

protected:
    QWidget *loadView() override;
};

} // namespace kelvara

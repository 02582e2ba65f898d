#pragma once

#include "core/support/SupportFormConfig.h"
#include "gui/support/SupportFormView.h"

#include <QObject>
#include <QPointer>

namespace kelvara {

// Puts the support form into a window of its own and takes it away again,
// and takes the interactive screenshot the form can attach.
//
// Each show() makes a new window (520 x 560, at least 440 x 400, centred)
// for the configuration; the presenter holds the newest and closes the one
// it held before. The form's Cancel and OK close the presenter's window
// and forget it; a window closed with its close button is only hidden and
// stays the presenter's until the next show() or close().
//
// Main thread only.
class SupportFormPresenter : public QObject
{
    Q_OBJECT

public:
    explicit SupportFormPresenter(SupportFormView::Environment environment = {}, QObject *parent = nullptr);
    ~SupportFormPresenter() override;

    void show(const SupportFormConfig &config);
    void close();
    // The window shown last; none before show() and after close().
    QWidget *window() const { return m_window; }
    SupportFormView *form() const;

    // The screenshot the user takes with the desktop's tool ("screenshot-
    // <seconds since 1970>.png"), the application's windows hidden
    // meanwhile; empty when none came back (a failure is logged as
    // "Screenshot capture failed: ...").
    static QList<SupportAttachment> screenshotAttachments();
    // The button "support.form.attachScreenshot" ("camera").
    static SupportAttachmentAction screenshotAction();

private:
    SupportFormView::Environment m_environment;
    QPointer<QWidget> m_window;
};

} // namespace kelvara

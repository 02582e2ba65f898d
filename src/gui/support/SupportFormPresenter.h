#pragma once

#include "core/support/InteractiveScreenshot.h"
#include "core/support/SupportFormConfig.h"
#include "gui/support/SupportFormView.h"

#include <QObject>
#include <QPointer>

#include <chrono>

namespace kelvara {

// Which screenshot tools are tried and how long one may run.
struct SupportScreenshotOptions
{
    QList<InteractiveScreenshot::Tool> tools = InteractiveScreenshot::tools();
    std::chrono::milliseconds deadline = InteractiveScreenshot::kDeadline;
};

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
    // show(), unless the user is writing in the form shown now
    // (SupportFormView::hasUserInput() of a visible form): that form is
    // brought to the front instead and keeps its texts and attachments.
    // Whether the configuration was shown.
    bool showUnlessWritingIn(const SupportFormConfig &config);
    // Whether a visible form holds what the user wrote and has not sent.
    bool isBeingWrittenIn() const;
    void close();
    // The window shown last; none before show() and after close().
    QWidget *window() const { return m_window; }
    SupportFormView *form() const;

    using ScreenshotOptions = SupportScreenshotOptions;
    // The screenshot the user takes with the desktop's tool ("screenshot-
    // <seconds since 1970>.png"), handed to `deliver` once the tool ended:
    // the application's windows are hidden meanwhile and shown again then.
    // The tool writes into the process's own temporary folder; its file is
    // read without following a link, then removed. Empty when none came back
    // (a failure, the deadline too, is logged as "Screenshot capture failed:
    // ..."). Nothing is delivered once `context` is gone.
    static void screenshotAttachments(QObject *context, SupportAttachmentAction::Deliver deliver,
                                      const ScreenshotOptions &options = {});
    // The button "support.form.attachScreenshot" ("camera").
    static SupportAttachmentAction screenshotAction();

private:
    SupportFormView::Environment m_environment;
    QPointer<QWidget> m_window;
};

} // namespace kelvara

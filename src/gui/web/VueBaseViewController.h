#pragma once

#include "core/foundation/threading/MxDebouncer.h"
#include "core/webbridge/ChangedRecords.h"
#include "core/webbridge/LibraryWebRoutes.h"
#include "gui/web/WebViewController.h"

#include <memory>

namespace kelvara {

class Library;

// The base of the web views that show the bundled web application against
// the open library (the web-app window, the dashboard, the history). Beyond
// WebViewController it gives the page:
//  - the library's data and the window's sidebar through the plugins
//    PluginBridge, PluginFiles, PluginEnv, PluginTree and the standard
//    asset, menu and notification plugins;
//  - the workspace routes ("/ws/...") over the library's package, whose
//    writes go to an overlay of the application's own, and "POST_/ocr";
//  - "updatesAvailable" once, 0.1 s after the last of a burst of saves that
//    changed records (the page then fetches "GET_/updates");
//  - "ready" with the installation's device id each time the view shows.
//
// The start address is the bundled application's
// (app-http://localhost:8080/index.html), or the development server's while
// "WebappUseLocalhost" is on; subclasses append their route. A resource
// folder that is missing is logged ("<name> not found") and no scheme is
// served: the page does not load.
//
// performCleanup() takes everything apart once (destruction calls it).
// Main thread only.
class VueBaseViewController : public WebViewController
{
    Q_OBJECT

public:
    static constexpr char kWebContentApp[] = "WebContentApp";
    static constexpr char kWebContent[] = "WebContent";

    explicit VueBaseViewController(QString webContentFolderName = QString::fromLatin1(kWebContentApp),
                                   QWidget *parent = nullptr);
    ~VueBaseViewController() override;

    const QString &webContentFolderName() const { return m_webContentFolderName; }
    // The folder a resource folder name is served from: both names are the
    // one bundled web application.
    static QString webContentFolder(const QString &name);
    // Serves every name from `folder` (an empty text restores the bundled
    // application); for tests.
    static void setWebContentRoot(const QString &folder);

    QUrl startURL() const override;

    // The library shown: the one set, else the current library.
    void setLibrary(const std::shared_ptr<Library> &library) { m_library = library; }
    std::shared_ptr<Library> library() const;

    const std::shared_ptr<ChangedRecords> &changedRecords() const { return m_changed; }
    const std::shared_ptr<LibraryWebRoutes::ImportSources> &importSources() const { return m_importSources; }
    // Where the waits for "updatesAvailable" go (a timer by default).
    void setDebounceScheduler(MxDebouncer::Scheduler scheduler);

    // Takes the web view, the bridge, the plugins and the observers apart;
    // only the first call acts. Subclasses that override it call this one
    // last.
    virtual void performCleanup();
    bool didPerformCleanup() const { return m_didPerformCleanup; }

protected:
    void setupWebview(QWebEngineProfile &profile) override;
    void setupWebView() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    // The view became visible (emits "ready") or stopped being visible.
    virtual void setupViewVisible();
    virtual void cleanupViewVisible() {}

private:
    void emitUpdatesAvailable();

    QString m_webContentFolderName;
    std::weak_ptr<Library> m_library;
    std::shared_ptr<ChangedRecords> m_changed = std::make_shared<ChangedRecords>();
    std::shared_ptr<LibraryWebRoutes::ImportSources> m_importSources;
    bool m_didPerformCleanup = false;
};

} // namespace kelvara

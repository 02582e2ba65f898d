#pragma once

#include "core/webbridge/LibraryWebRoutes.h"
#include "core/webbridge/MxPlugin.h"
#include "gui/ui/WebViews.h"
#include "gui/web/VueBaseViewController.h"

#include <functional>

namespace kelvara {

// The inspector's history: the web application at its "#/history" route,
// told which document to show ("updateHistory" {id}), answering the page's
// "GET_/history?id=" with the record's history read from the transaction
// files (PluginHistory), and opening what the page links: "openUrl" (a web
// link, or a local file, which is checked first: a missing one is named in
// an alert) and "openAsset" (a document file of the library, decrypted to a
// temporary file). Each "ready" of the page sends the current document
// again.
//
// Main thread only.
class MVHistoryWebViewController : public VueBaseViewController, public HistoryWebView
{
    Q_OBJECT

public:
    explicit MVHistoryWebViewController(QWidget *parent = nullptr);
    ~MVHistoryWebViewController() override;

    QUrl startURL() const override;
    QWidget *widget() override { return this; }

    void setCurrentDocument(const QString &uid) override { m_currentDocument = uid; }
    const QString &currentDocument() const override { return m_currentDocument; }
    // Sends "updateHistory" for the current document; nothing without one.
    void emitCurrentHistory() override;

    // What opens links and files and what tells the user (the desktop and a
    // modal alert by default); for tests.
    struct Openers
    {
        std::function<bool(const QString &url)> openUrl;
        std::function<void(const QString &message, const QString &informative)> alert;
    };
    void setOpeners(Openers openers) { m_openers = std::move(openers); }

protected:
    void setupWebView() override;

private:
    void openUrl(const QString &text);
    void openAsset(const QString &assetUrl);

    QString m_currentDocument;
    Openers m_openers;
};

// "GET_/history": the history of the record "id" of the view's library.
class PluginHistory : public MxPlugin<MVHistoryWebViewController>
{
public:
    explicit PluginHistory(MVHistoryWebViewController *context);
    void setupPlugin() override;
    void teardownPlugin() override;

private:
    std::shared_ptr<const LibraryWebRoutes::HistorySourcesProvider> m_sources;
};

} // namespace kelvara

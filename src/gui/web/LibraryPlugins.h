#pragma once

#include "core/webbridge/LibraryWebRoutes.h"
#include "core/webbridge/MxPlugin.h"

#include <QPointer>

#include <memory>

class QFileDialog;

namespace kelvara {

class MxAppearanceObserver;
class VueBaseViewController;

// The plugins of the library web views. Each registers its routes on the
// controller's "app-rest" handler and its commands on its bridge when set
// up; without controller it registers nothing. A route whose plugin is gone
// answers as the plugin would without its data.

// "GET_/all" and "GET_/updates": the library's records as JSON; "POST_/dashboard":
// the dashboard's sums.
class PluginBridge : public MxPlugin<VueBaseViewController>
{
public:
    explicit PluginBridge(VueBaseViewController *context);
    void setupPlugin() override;
    void teardownPlugin() override;

private:
    std::shared_ptr<const LibraryWebRoutes::ContextProvider> m_context;
    std::shared_ptr<const LibraryWebRoutes::DashboardSourceProvider> m_dashboard;
};

// "GET_/import" (web addresses and files chosen in this view's dialogs),
// "POST_/export" (the page's data saved where the user says, answered 201
// {"success": true}) and "GET_/file" (a file the user picks, with its name
// in "x-app-filename"). The dialogs are sheets of the view's window; the
// request waits until the sheet ends.
class PluginFiles : public MxPlugin<VueBaseViewController>
{
public:
    explicit PluginFiles(VueBaseViewController *context);
    ~PluginFiles() override;
    void setupPlugin() override;
    void teardownPlugin() override;

    // The sheet showing now, if any (for the tests that answer it).
    QFileDialog *openDialog() const;

private:
    void exportData(const std::shared_ptr<AppRESTOperation> &operation);
    void chooseFile(const std::shared_ptr<AppRESTOperation> &operation);

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    QPointer<QFileDialog> m_dialog;
};

// "GET_/env" and the event "updateEnv" (at set-up and after each switch
// between light and dark).
class PluginEnv : public MxPlugin<VueBaseViewController>
{
public:
    explicit PluginEnv(VueBaseViewController *context);
    ~PluginEnv() override;
    void setupPlugin() override;
    void teardownPlugin() override;

    BridgeEnvResponse makeEnvResponse() const;
    void emitEnv();

private:
    std::shared_ptr<const LibraryWebRoutes::EnvProvider> m_env;
    std::unique_ptr<MxAppearanceObserver> m_appearanceObserver;
};

// "selectTreeItem": selects a sidebar node, or with the Option (Alt) key
// held filters the document list.
class PluginTree : public MxPlugin<VueBaseViewController>
{
public:
    explicit PluginTree(VueBaseViewController *context);
    void setupPlugin() override;
};

} // namespace kelvara

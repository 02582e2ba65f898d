#pragma once

#include <QPointer>
#include <QString>

namespace kelvara {

// What the plugin registry needs of a plugin: its name, which is one per
// plugin type, and the two steps of its life on a web view.
class MxPluginProtocol
{
public:
    virtual ~MxPluginProtocol() = default;

    virtual QString name() const = 0;
    // Installs the plugin's command handlers and routes.
    virtual void setupPlugin() = 0;
    // Lets go of the context.
    virtual void teardownPlugin() = 0;
};

// The base of the plugins of one kind of web-view controller (`Context`, a
// QObject). The plugin observes its controller and never keeps it alive:
// once the controller is gone, or the plugin torn down, context() is null
// and the plugin does nothing.
//
// Main thread only.
template<typename Context>
class MxPlugin : public MxPluginProtocol
{
public:
    MxPlugin(QString name, Context *context) : m_name(std::move(name)), m_context(context) {}

    QString name() const override { return m_name; }
    void teardownPlugin() override { m_context = nullptr; }

    Context *context() const { return m_context.data(); }
    void setContext(Context *context) { m_context = context; }

private:
    const QString m_name;
    QPointer<Context> m_context;
};

} // namespace kelvara

#pragma once

#include "core/settings/McpSetupSnippets.h"
#include "gui/settings/SettingsPane.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace kelvara {

class McpServerController;
class MxMcpServer;

// The assistant endpoint's pane: switch it on and off, its port, read-write
// access and the selection scope, the server's status, and while it runs
// the endpoint, the token (copied and renewed) and the client set-up texts.
//
// The pane only writes the settings; the program's McpServerController
// starts, stops and restarts the server as they change, and renews the
// token. The endpoint and the texts use the port the server listens on
// (28282 for a stored value below 1), while the port field shows the
// stored value.
//
// Main thread only.
class McpScreen : public SettingsPane
{
    Q_OBJECT

public:
    McpScreen(UserDefaults *defaults, McpServerController &endpoint, QWidget *parent = nullptr);

    QString endpointURL() const;
    QString statusText() const;
    QString token() const { return m_token; }
    QString snippet(McpSetupSnippets::SetupVariant variant) const;

    // Makes and stores a new token; a running server restarts with it, so
    // that the old one is refused.
    void regenerate();

Q_SIGNALS:
    // The shown token changed (loaded, made or renewed).
    void tokenChanged(const QString &token);

protected:
    void build(MxDefaults &model) override;
    void refresh() override;
    void shown() override;

private:
    void loadOrCreateToken();
    void setToken(const QString &token);

    McpServerController &m_endpoint;
    MxMcpServer &m_server;
    MxDefaults *m_model = nullptr;
    QString m_token;
    QCheckBox *m_enabled = nullptr;
    QCheckBox *m_readWrite = nullptr;
    QCheckBox *m_scope = nullptr;
    QLabel *m_accessFooter = nullptr;
    QLineEdit *m_port = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_connection = nullptr;
    QLabel *m_url = nullptr;
    QLabel *m_tokenLabel = nullptr;
    QComboBox *m_variant = nullptr;
    QPlainTextEdit *m_snippet = nullptr;
    QLabel *m_promptHint = nullptr;
};

} // namespace kelvara

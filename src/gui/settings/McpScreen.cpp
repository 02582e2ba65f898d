/*
 * Shows and edits the MCP server's settings, together with its live status and what a client needs
 * to connect. build() wires the controls to MxDefaults and the server's statusChanged to
 * refresh(), which redraws everything from three sources: the model, the server's status and
 * m_token. The token comes from McpServerController through callbacks that end in setToken(),
 * which stores it, redraws and announces it. The connection details are filled in at every redraw
 * but are visible only while the server runs.
 */
#include "gui/settings/McpScreen.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/text/Localization.h"
#include "core/mcp/McpServerController.h"
#include "core/mcp/MxMcpServer.h"
#include "core/settings/MxDefaults.h"
#include "gui/settings/SettingsBlocks.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvara {

namespace {

// Shared by the URL, token and snippet buttons. The clipboard belongs to the application, so the
// text stays there after the screen is gone.
void copyToPasteboard(const QString &text)
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// The buttons show just a short word or a symbol, and two of them carry the same word. Using the
// help text as the accessible name lets a screen reader tell them apart.
QPushButton *makeButton(const QString &text, const QString &help, const char *name)
{
    auto *button = new QPushButton(text);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

// The screen goes on using the controller and its server after construction, so both must outlive
// it. The widgets and m_model come later, in build().
McpScreen::McpScreen(UserDefaults *defaults, McpServerController &endpoint, QWidget *parent)
    : SettingsPane(defaults, parent), m_endpoint(endpoint), m_server(endpoint.server())
{
}

// Worked out from the stored defaults at each call, so it needs m_model and must not be called
// before build().
QString McpScreen::endpointURL() const
{
    return MxDefaults::mcpEndpointURL(m_model->userDefaults());
}

QString McpScreen::statusText() const
{
    const MxMcpServer::Status &status = m_server.status();
    switch (status.kind) {
    case MxMcpServer::Status::Kind::running:
        return lcc(QStringLiteral("g.mcp.status.running"), {QString::number(status.port)});
    case MxMcpServer::Status::Kind::failed:
        return lcc(QStringLiteral("g.mcp.status.failed"), {status.failure});
    case MxMcpServer::Status::Kind::starting: return lc(QStringLiteral("g.mcp.status.starting"));
    case MxMcpServer::Status::Kind::stopped: return lc(QStringLiteral("g.mcp.status.stopped"));
    }
    // Reached only by a value outside the enum. The switch has no default branch, so a compiler
    // with switch warnings on can point out a kind added later.
    return {};
}

// The text depends on the variant, the address, the token and the read-write setting, so a change
// to one of them reaches the screen only through refresh().
QString McpScreen::snippet(McpSetupSnippets::SetupVariant variant) const
{
    return McpSetupSnippets::snippet(variant, endpointURL(), m_token, m_model->mcpServerReadWrite());
}

void McpScreen::build(MxDefaults &model)
{
    m_model = &model;
    QVBoxLayout *screen = SettingsBlocks::makeScreen(this);

    m_enabled = new QCheckBox;
    m_enabled->setObjectName(QStringLiteral("mcpServerEnabled"));
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { m_model->setMcpServerEnabled(on); });
    // The footer is HTML because of its link, so the texts and the address are escaped and only
    // the tags are literal.
    const QString description = lc(QStringLiteral("g.mcp.description")).toHtmlEscaped() + QStringLiteral("<br><a href=\"")
                                + appWebsiteURL(QStringLiteral("/mcp?ref=app")).toString().toHtmlEscaped()
                                + QStringLiteral("\">") + lc(QStringLiteral("g.updates.website")).toHtmlEscaped()
                                + QStringLiteral("</a>");
    screen->addWidget(SettingsBlocks::makeGroup(
        {}, nullptr, SettingsBlocks::makeToggleRow(lc(QStringLiteral("g.mcp.section")), m_enabled), description));

    auto *warning = new QLabel(QStringLiteral("⚠ ") + lc(QStringLiteral("g.mcp.warning")));
    warning->setWordWrap(true);
    warning->setContentsMargins(10, 10, 10, 10);
    warning->setStyleSheet(QStringLiteral("background: rgba(255, 165, 0, 31); border-radius: 6px;"));
    screen->addWidget(warning);

    m_readWrite = new QCheckBox;
    m_readWrite->setObjectName(QStringLiteral("mcpServerReadWrite"));
    connect(m_readWrite, &QCheckBox::toggled, this, [this](bool on) { m_model->setMcpServerReadWrite(on); });
    m_scope = new QCheckBox;
    m_scope->setObjectName(QStringLiteral("mcpServerScopeSelection"));
    connect(m_scope, &QCheckBox::toggled, this, [this](bool on) { m_model->setMcpServerScopeSelection(on); });
    auto *access = new QWidget;
    auto *accessRows = new QVBoxLayout(access);
    accessRows->setContentsMargins(0, 0, 0, 0);
    accessRows->setSpacing(0);
    accessRows->addWidget(SettingsBlocks::makeToggleRow(lc(QStringLiteral("g.mcp.readWrite")), m_readWrite));
    accessRows->addWidget(SettingsBlocks::makeDivider());
    accessRows->addWidget(SettingsBlocks::makeToggleRow(lc(QStringLiteral("g.mcp.scopeSelection")), m_scope));
    // The blank text is a placeholder: the footer's label is kept in m_accessFooter, and refresh()
    // writes the wording that fits the read-write setting.
    screen->addWidget(SettingsBlocks::makeGroup({}, nullptr, access, QStringLiteral(" "), &m_accessFooter));

    m_port = new QLineEdit;
    m_port->setObjectName(QStringLiteral("mcpServerPort"));
    m_port->setFixedWidth(80);
    m_port->setAlignment(Qt::AlignRight);
    m_port->setValidator(new QIntValidator(m_port));
    // editingFinished comes on Return or when the field loses focus, so typing 8080 stores 8080
    // and not 8, 80 and 808 on the way. The comparison avoids a second write when Return is
    // followed by leaving the field.
    connect(m_port, &QLineEdit::editingFinished, this, [this] {
        bool isNumber = false;
        const int port = m_port->text().toInt(&isNumber);
        if (isNumber && port != m_model->mcpServerPort())
            m_model->setMcpServerPort(port);
    });
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("mcpStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *server = new QWidget;
    auto *serverRows = new QVBoxLayout(server);
    serverRows->setContentsMargins(0, 0, 0, 0);
    serverRows->setSpacing(0);
    serverRows->addWidget(SettingsBlocks::makeRow(lc(QStringLiteral("g.mcp.port")), m_port));
    serverRows->addWidget(SettingsBlocks::makeDivider());
    serverRows->addWidget(SettingsBlocks::makeRow(lc(QStringLiteral("g.mcp.status")), m_status));
    screen->addWidget(SettingsBlocks::makeGroup({}, nullptr, server, {}));

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto *connection = new QWidget;
    auto *column = new QVBoxLayout(connection);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(12);
    auto *urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel(lc(QStringLiteral("g.mcp.url")) + u':'));
    m_url = new QLabel;
    m_url->setObjectName(QStringLiteral("mcpUrl"));
    m_url->setFont(fixed);
    m_url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    urlRow->addWidget(m_url, 1);
    QPushButton *copyUrl = makeButton(lc(QStringLiteral("g.mcp.copy")), lc(QStringLiteral("g.mcp.copyUrl")), "copyUrl");
    connect(copyUrl, &QPushButton::clicked, this, [this] { copyToPasteboard(endpointURL()); });
    urlRow->addWidget(copyUrl);
    column->addLayout(urlRow);
    auto *tokenRow = new QHBoxLayout;
    tokenRow->addWidget(new QLabel(lc(QStringLiteral("g.mcp.token")) + u':'));
    m_tokenLabel = new QLabel;
    m_tokenLabel->setObjectName(QStringLiteral("mcpToken"));
    m_tokenLabel->setFont(fixed);
    m_tokenLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tokenRow->addWidget(m_tokenLabel, 1);
    QPushButton *copyToken
        = makeButton(lc(QStringLiteral("g.mcp.copy")), lc(QStringLiteral("g.mcp.copyToken")), "copyToken");
    // m_token is read at the click, so after a renewal the new token is copied, not the one known
    // when the button was made.
    connect(copyToken, &QPushButton::clicked, this, [this] { copyToPasteboard(m_token); });
    tokenRow->addWidget(copyToken);
    QPushButton *renew = makeButton(QStringLiteral("↻"), lc(QStringLiteral("g.mcp.regenerate")), "regenerate");
    connect(renew, &QPushButton::clicked, this, &McpScreen::regenerate);
    tokenRow->addWidget(renew);
    column->addLayout(tokenRow);

    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(new QLabel(lc(QStringLiteral("g.mcp.setup")) + u':'));
    m_variant = new QComboBox;
    m_variant->setObjectName(QStringLiteral("setupVariant"));
    m_variant->setFixedWidth(200);
    // Each entry carries its enum value as data, which refresh() turns back into a variant; the
    // order in the list therefore doesn't matter.
    for (McpSetupSnippets::SetupVariant variant : McpSetupSnippets::allVariants())
        m_variant->addItem(McpSetupSnippets::title(variant), int(variant));
    // Connected only after the list is filled: the first addItem() moves the index from -1 to 0
    // and would call refresh() while m_snippet and the later widgets are still null. The m_model
    // check wouldn't stop it, as the model is already set.
    connect(m_variant, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    pickerRow->addWidget(m_variant);
    pickerRow->addStretch(1);
    column->addLayout(pickerRow);
    m_snippet = new QPlainTextEdit;
    m_snippet->setObjectName(QStringLiteral("mcpSnippet"));
    m_snippet->setReadOnly(true);
    m_snippet->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_snippet->setFont(fixed);
    m_snippet->setFixedHeight(150);
    column->addWidget(m_snippet);
    auto *copyRow = new QHBoxLayout;
    auto *copy = new QPushButton(lc(QStringLiteral("g.mcp.copy")));
    copy->setObjectName(QStringLiteral("copySnippet"));
    copy->setDefault(true);
    connect(copy, &QPushButton::clicked, this, [this] { copyToPasteboard(m_snippet->toPlainText()); });
    copyRow->addWidget(copy);
    m_promptHint = SettingsBlocks::makeFooterText(QStringLiteral("⚠ ") + lc(QStringLiteral("g.mcp.promptHint")));
    copyRow->addWidget(m_promptHint, 1);
    column->addLayout(copyRow);
    column->addWidget(SettingsBlocks::makeFooterText(lc(QStringLiteral("g.mcp.setupHint"))));
    m_connection = SettingsBlocks::makeGroup({}, nullptr, connection, {});
    screen->addWidget(m_connection);
    screen->addStretch(1);

    // Comes last, when every widget that refresh() touches exists.
    connect(&m_server, &MxMcpServer::statusChanged, this, [this] { refresh(); });
}

void McpScreen::shown()
{
    loadOrCreateToken();
}

void McpScreen::loadOrCreateToken()
{
    // The callback holds a QPointer rather than `this`, so an answer that arrives after the screen
    // is destroyed is dropped.
    QPointer<McpScreen> self(this);
    m_endpoint.loadToken([self](Result<QString> token) {
        // A failed load counts as an empty token: the label is emptied and tokenChanged() is still
        // emitted.
        if (self)
            self->setToken(token.valueOr(QString()));
    });
}

void McpScreen::regenerate()
{
    QPointer<McpScreen> self(this);
    m_endpoint.renewToken([self](Result<QString> token) {
        // Unlike a failed load, a failed renewal changes nothing here, and the token already shown
        // stays.
        if (self && token)
            self->setToken(token.value());
    });
}

void McpScreen::setToken(const QString &token)
{
    m_token = token;
    // Redrawn before the signal, so whoever receives tokenChanged() finds the label and the
    // snippet already up to date.
    refresh();
    Q_EMIT tokenChanged(token);
}

void McpScreen::refresh()
{
    // A token that arrives before build() is only stored by setToken(); there are no widgets to
    // fill yet.
    if (!m_model)
        return;
    const auto set = [](QCheckBox *toggle, bool on) {
        // Without the blocker, copying a stored value into a switch would emit toggled and call
        // the model's setter again.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(on);
    };
    set(m_enabled, m_model->mcpServerEnabled());
    set(m_readWrite, m_model->mcpServerReadWrite());
    set(m_scope, m_model->mcpServerScopeSelection());
    // The note on scope selection shows in both cases; the one on write access is put on a line
    // above it only while that is on.
    m_accessFooter->setText(m_model->mcpServerReadWrite()
                                ? lc(QStringLiteral("g.mcp.readWrite.description")) + u'\n'
                                      + lc(QStringLiteral("g.mcp.scopeSelection.description"))
                                : lc(QStringLiteral("g.mcp.scopeSelection.description")));
    // A status change can redraw the screen while the user is typing. With 8080 stored and 90
    // typed so far, writing the field here would lose the 90.
    if (!m_port->hasFocus())
        m_port->setText(QString::number(m_model->mcpServerPort()));
    const MxMcpServer::Status::Kind kind = m_server.status().kind;
    const bool running = kind == MxMcpServer::Status::Kind::running;
    // The port can be edited only while the server isn't running.
    m_port->setEnabled(!running);
    m_status->setText(statusText());
    QPalette palette = m_status->palette();
    // Green for running, red for failed, and the muted placeholder colour for starting and
    // stopped. Only WindowText is replaced below, so the muted colour can still be read from the
    // label's own palette after it has been green or red.
    const QColor colour = running ? QColor(Qt::darkGreen)
                          : kind == MxMcpServer::Status::Kind::failed
                              ? QColor(Qt::red)
                              : palette.color(QPalette::PlaceholderText);
    palette.setColor(QPalette::WindowText, colour);
    m_status->setPalette(palette);
    m_connection->setVisible(running);
    m_url->setText(endpointURL());
    m_tokenLabel->setText(m_token);
    const auto variant = McpSetupSnippets::SetupVariant(m_variant->currentData().toInt());
    const QString text = snippet(variant);
    // setPlainText() resets the cursor, the selection and the scroll position, so a redraw that
    // leaves the text the same must not call it.
    if (m_snippet->toPlainText() != text)
        m_snippet->setPlainText(text);
    // The hint belongs to the prompt variant alone. It is set at each redraw because choosing
    // another variant also ends up here.
    m_promptHint->setVisible(variant == McpSetupSnippets::SetupVariant::prompt);
}

} // namespace kelvara

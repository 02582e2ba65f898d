#pragma once

#include <QMainWindow>
#include <QStringList>

#include <functional>

class QActionGroup;
class QStackedWidget;

namespace kelvara {

class McpServerController;
class UserDefaults;

// The application's settings window: a toolbar of panes (General, OCR,
// MCP, in this order) over a stack of their views. The panes are built with
// the window; each pane's settings model when the pane is first shown. The
// owner keeps one window for the rest of the run, so a later
// showSettings() shows the pane that was shown last.
//
// Main thread only.
class SettingsWindow : public QMainWindow
{
    Q_OBJECT

public:
    struct Options
    {
        UserDefaults *defaults = nullptr; // nullptr: the standard defaults
        // What starts and stops the assistant endpoint, which the MCP pane
        // shows; the program's, never nullptr.
        McpServerController *mcpEndpoint = nullptr;
        // The recognition languages offered ("de-DE"), read once.
        QStringList languages;
        // The update check of the General pane; empty: none.
        std::function<void()> checkForUpdates;
    };

    explicit SettingsWindow(Options options, QWidget *parent = nullptr);

    // Shows the window with the first pane when none was shown yet, else
    // with the last one, and brings it to the front. The first time it opens
    // centred on the screen, no larger than it.
    void showSettings();
    // "general", "ocr" or "mcp".
    void selectPane(const QString &identifier);
    QString currentPane() const;
    QStringList paneIdentifiers() const;
    QWidget *pane(const QString &identifier) const;

private:
    QActionGroup *m_panes = nullptr;
    QStackedWidget *m_stack = nullptr;
    bool m_placed = false;
};

} // namespace kelvara

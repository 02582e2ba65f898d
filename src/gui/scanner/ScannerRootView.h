#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kelvara {

class ScanPreviewView;
class ScannerSettingsPanel;
class ScannerViewModel;

// The whole content of the scanner window: a header with the scanner
// picker and the details button; a main pane that follows the state, the
// first matching of: no scanner, none chosen, connection failed (with
// Retry), connecting, the expanded layout (preview and settings column),
// the compact layout (summary and destination switch); Scan (Return) or,
// while busy, Cancel (Escape) under either layout, with a busy overlay; and
// the ScanSnap hint bar. It keeps no state: every change of the model is
// shown again.
//
// Main thread only.
class ScannerRootView : public QWidget
{
    Q_OBJECT

public:
    enum class State { noScanner, noSelection, connectionFailed, connecting, expanded, compact };

    explicit ScannerRootView(ScannerViewModel &model, QWidget *parent = nullptr);

    static State state(const ScannerViewModel &model);
    State shownState() const { return m_shown; }

    // Opens the address a provider of the model gives; nothing without one.
    void openProvidedURL(const std::function<std::optional<QUrl>()> &provider);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void refreshDevices();
    void refreshLayouts();
    void refreshHint();

    ScannerViewModel &m_model;
    State m_shown = State::noScanner;
    QComboBox *m_devicePicker = nullptr;
    QLabel *m_noDevices = nullptr;
    QToolButton *m_details = nullptr;
    QStackedWidget *m_pane = nullptr;
    QWidget *m_emptyPage = nullptr;
    QWidget *m_selectPage = nullptr;
    QWidget *m_errorPage = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_connectingPage = nullptr;
    QLabel *m_connectingText = nullptr;
    QWidget *m_layoutPage = nullptr;
    QStackedWidget *m_content = nullptr;
    QPushButton *m_summary = nullptr;
    QCheckBox *m_compactDestination = nullptr;
    QStackedWidget *m_previewPane = nullptr;
    ScanPreviewView *m_preview = nullptr;
    QPushButton *m_placeholderOverview = nullptr;
    ScannerSettingsPanel *m_settings = nullptr;
    QWidget *m_overlay = nullptr;
    QLabel *m_overlayText = nullptr;
    QPushButton *m_scan = nullptr;
    QPushButton *m_cancel = nullptr;
    QWidget *m_hintBar = nullptr;
    QLabel *m_hintText = nullptr;
    QPushButton *m_hintOpen = nullptr;
    QPushButton *m_hintHelp = nullptr;
    QWidget *m_companion = nullptr;
    QString m_devicesShown;
};

} // namespace kelvara

#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QToolButton;
class QHBoxLayout;

namespace kelvara {

class MVPDFView;

// The state of the controls overlay and what its buttons do to the page
// view: layout and zoom-to-fit as shown, whether the bar is visible, whether
// the shown document is locked (no PDF menu then), and the hide timer that
// hides the bar 2 s after the last movement or press.
//
// Main thread only; the timer fires on the main thread.
class PDFControlsState : public QObject
{
    Q_OBJECT

public:
    explicit PDFControlsState(QObject *parent = nullptr);

    int displayMode = 0;
    bool autoScales = false;
    bool isLocked = false;
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    QPointer<MVPDFView> pdfView;

    void syncFromView();
    void applyToView();
    void showPDFMenu();
    void restartHideTimer();
    void hideNow();
    bool isHideTimerActive() const { return m_hideTimer.isActive(); }
    void stopHideTimer() { m_hideTimer.stop(); }

    // Button actions.
    void zoomOut();
    void actualSize();
    void zoomIn();
    void zoomToFit();
    void setLayout(int mode);

    // The hide delay; tests shorten it.
    static int hideDelayMilliseconds;

Q_SIGNALS:
    void changed();

private:
    bool m_visible = false;
    QTimer m_hideTimer;
};

// The translucent bar of buttons over the bottom of the page view: zoom
// out, actual size, zoom in, zoom to fit, four layouts and (unlocked) the
// page menu. Fades in and out in 0.25 s with the state's visibility and
// takes clicks only while visible; a button the keyboard reaches shows it
// while it has the focus. Each button is named for assistive technology by
// its help text. Main thread only.
class PDFControlsOverlay : public QWidget
{
    Q_OBJECT

public:
    PDFControlsOverlay(PDFControlsState *state, QWidget *parent);

    PDFControlsState *state() const { return m_state; }
    // The buttons in order, by their help keys ("pdfcontrols.zoomOut", ...).
    QList<QToolButton *> buttons() const;
    double shownOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    QToolButton *makeButton(const QString &icon, const QString &help, int size, std::function<void()> action);

    PDFControlsState *m_state;
    QHBoxLayout *m_row = nullptr;
    QToolButton *m_fit = nullptr;
    QList<QToolButton *> m_modes;
    QWidget *m_menuDivider = nullptr;
    QToolButton *m_menuButton = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPropertyAnimation *m_fade = nullptr;
    bool m_shownVisible = false;
};

} // namespace kelvara

#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QPushButton;
class QShowEvent;

namespace kelvara {

// The application's alert: a message box whose buttons answer by their
// position, and which can show a widget of its own (its view controller)
// between its texts and its buttons.
//
// Buttons are added in order with addButtonWithTitle(); the first is the
// default button (Return), and a button titled "Cancel" (or its translation)
// answers the Escape key. A modal run answers kAlertFirstButtonReturn for the
// first button, kAlertFirstButtonReturn + 1 for the second and so on, and
// kAlertResponseCancel when the alert closed without a button.
//
// The alert owns its view controller from the moment it is set until the
// alert is destroyed (a replaced controller stays its child, hidden).
//
// Main thread only, like every widget.
class MVAlert : public QMessageBox
{
    Q_OBJECT

public:
    static constexpr int kAlertResponseCancel = 0;
    static constexpr int kAlertFirstButtonReturn = 1000;
    static constexpr int kAlertSecondButtonReturn = 1001;
    static constexpr int kAlertThirdButtonReturn = 1002;

    explicit MVAlert(QWidget *parent = nullptr);

    // An alert with the message text `title` and the informative text, each
    // only when not empty, and the buttons "OK" and, when asked, "Cancel",
    // both looked up in the user's translation table (the key itself when it
    // has none).
    static std::unique_ptr<MVAlert> alertWithTitle(const QString &title, const QString &informativeText,
                                                   bool hasCancel);

    // Adds a button after the existing ones.
    QPushButton *addButtonWithTitle(const QString &title);

    QWidget *viewController() const { return m_viewController; }
    // Shows `controller` as the alert's own content and takes ownership of it.
    void setViewController(QWidget *controller);

    // Shows the alert modal to `window` (modal to the whole application when
    // there is none), waits until a button ends it, and answers that
    // button's response.
    int runModalSheetForWindow(QWidget *window);
    // The same on the application's main window: the active window, else the
    // first visible main window; none when there is neither.
    int runModalSheet();
    // Shows the alert modal to `window` (to the application when there is
    // none) and returns at once; when a button ends it, `completionHandler`
    // gets that button's response and the alert deletes itself. For an
    // alert made with new; no event loop runs inside.
    void beginSheetModalForWindow(QWidget *window, std::function<void(int response)> completionHandler);
    // Shows the alert without blocking any window, above `window` when
    // there is one (a window of its own otherwise), and returns at once;
    // when a button ends it, `completionHandler` gets that button's response
    // and the alert deletes itself. For an alert made with new; it is
    // deleted with `window`, and at the latest when the program's event loop
    // ends.
    void beginModeless(QWidget *window, std::function<void(int response)> completionHandler);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Puts the view controller into the message box's layout, above the
    // buttons, unless it is there already (QMessageBox rebuilds its layout
    // when its texts change, so this runs again before every show).
    void placeViewController();
    int response() const;

    QList<QPushButton *> m_buttons;
    QPointer<QWidget> m_viewController;
};

} // namespace kelvara

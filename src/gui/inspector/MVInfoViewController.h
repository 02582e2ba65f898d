#pragma once

#include "core/foundation/commands/Command.h"
#include "gui/inspector/MxListedView.h"
#include "gui/ui/MxViewControllerBase.h"

#include "core/documents/InspectorPanels.h"
#include "core/foundation/threading/NotificationCenter.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>

class QLabel;
class QLineEdit;

namespace kelvara {

class HistoryWebView;

class MVInfoFooterViewController;
class MxInfoPanel;

// The inspector: the right-hand sidebar of the document detail pane. It
// shows one document (its represented object: the document's uid, or
// nothing) as a stack of panels above a footer that confirms or unlocks
// it, and switches between the panels and the document's history.
//
// The panels are chosen by inspectorPanels() and rebuilt, keeping the
// scroll position, for a new document, on "mx_shouldUpdateView" (bursts
// coalesced into one rebuild on the next turn of the event loop), after an
// unlock and when the shown document's import finishes
// ("mx_didImportItem" naming its "docUID"); between rebuilds each panel
// follows its document itself. "mx_didChangeRevisionSafetyMode" updates
// only the footer. The keyboard goes through the panels before the footer,
// and a rebuild gives it back to the control of the rebuilt panel that had
// it. Confirming goes to the responder of Command::ConfirmAndPaid
// or Command::Confirm (the document list) through the command router.
//
// Construct it with the library; the detail pane sets the document with
// setDocumentUid(). Main thread only.
class MVInfoViewController : public MxViewControllerBase
{
    Q_OBJECT
public:
    explicit MVInfoViewController(QObject *parent = nullptr);
    ~MVInfoViewController() override;

    void setDocumentUid(const QString &uid);
    QString documentUid() const { return representedObject().toString(); }

    // The panel list of the shown document, new controllers each time.
    QList<MxInfoPanel *> panelControllers() const;

    void updateView();
    void updateFooter();
    void setShowingHistory(bool showing);
    bool showingHistory() const { return m_showingHistory; }
    void unlockDocument();

    MxListedView *listedView() const { return m_listedView; }
    MVInfoFooterViewController *footerViewController() const { return m_footer; }
    // The history web view, made when the history first shows.
    HistoryWebView *historyWebViewController() const { return m_historyWidget ? m_history : nullptr; }
    // The panels shown now, in order.
    QList<MxInfoPanel *> panels() const;
    // The fields the viewer highlights.
    QLineEdit *grossTextField() const;
    QLineEdit *dateTextField() const;
    // How many rebuilds ran (for tests of coalescing).
    int rebuildCount() const { return m_rebuilds; }

    // Sends a confirm command; replaceable for hosts without a window chain.
    std::function<void(Command command)> sendCommand;

protected:
    QWidget *loadView() override;
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;

private:
    MxInfoPanel *makePanel(InspectorPanel panel) const;
    void setupHistory();
    void removeObservers();

    // Widgets of the view, which its owner may delete first.
    QPointer<MxListedView> m_listedView;
    QPointer<QWidget> m_footerContainer;
    MVInfoFooterViewController *m_footer = nullptr;
    HistoryWebView *m_history = nullptr;
    QPointer<QWidget> m_historyWidget;
    bool m_showingHistory = false;
    int m_rebuilds = 0;
    QTimer m_rebuildTimer;
    QList<NotificationToken> m_observers;
};

} // namespace kelvara

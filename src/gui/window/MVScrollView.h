#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QAbstractScrollArea;

namespace kelvara {

// Closes the tree item popover once the user stops scrolling the sidebar:
// each movement of the watched scroll area restarts a wait of 0.15 s, after
// which mx_showTreeItemPopover is posted without an object (which closes
// the open popover). A child of the scroll area it watches.
//
// The outline itself is the scroll area here; its fixed margins belong to
// MVOutlineView.
//
// Main thread only.
class MVScrollView : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPopoverCloseDelay{150};

    explicit MVScrollView(QAbstractScrollArea *area);
    ~MVScrollView() override;

    // Tests shorten the wait.
    void setPopoverCloseDelay(std::chrono::milliseconds delay) { m_debounce.setInterval(delay); }
    bool isPopoverClosePending() const { return m_debounce.isActive(); }

    void scrollViewDidScroll();
    void closePopoverAfterScrollDebounce();

private:
    QTimer m_debounce;
};

} // namespace kelvara

#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kelvara {

class MxBusyState;

// The content of the busy panel, following its MxBusyState: a spinner
// beside the title (bold), the detail line when there is a non-empty one
// (smaller, secondary colour), a bar 220 pixels wide when there is a
// fraction (held to 0 ... 1), and when the operation offers it a Cancel
// button ("Cancel", or "busy.cancelling" and disabled once pressed). 24
// pixels of margin, 240 to 420 pixels wide, on a rounded background.
//
// The state must outlive the view. Main thread only.
class MxBusyView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 240;
    static constexpr int kMaximumWidth = 420;

    explicit MxBusyView(MxBusyState &state, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *detailLabel() const { return m_detail; }
    QProgressBar *fractionBar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    MxBusyState &m_state;
    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace kelvara

#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace kelvara {

class ProgressSpinner;

// Covers the page view while the shown document's file is being fetched
// (state 1: a spinner and "asset.loading") or could not be had (state 2: a
// symbol, "asset.failed" and a retry button "asset.retry" when a retry is
// given). Any other state shows nothing. Main thread only.
class AssetLoadingOverlayView : public QWidget
{
    Q_OBJECT

public:
    explicit AssetLoadingOverlayView(QWidget *parent = nullptr);

    int state() const { return m_state; }
    void setState(int state, std::function<void()> onRetry);
    QPushButton *retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_state = 0;
    std::function<void()> m_onRetry;
    ProgressSpinner *m_spinner = nullptr;
    QLabel *m_symbol = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_retry = nullptr;
};

} // namespace kelvara

#pragma once

#include <QDialog>

class QProgressBar;

namespace kelvara {

// The small progress window of a print document's queued print and save
// requests: an indicator (busy, then pages made of the PDF) and Cancel,
// which drops every request still waiting.
class PrintBusyWindow : public QDialog
{
    Q_OBJECT

public:
    explicit PrintBusyWindow(QWidget *parent = nullptr);

    QProgressBar *indicator() const { return m_indicator; }
    void setProgress(int done, int total);

Q_SIGNALS:
    void cancelOperation();

private:
    QProgressBar *m_indicator = nullptr;
};

} // namespace kelvara

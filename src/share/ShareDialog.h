#pragma once

#include "share/SlotBuilder.h"

#include <QDialog>

class QPlainTextEdit;

namespace kelvara {

// The small window the file manager's "Send to Kelvara" opens: what is
// being sent, a note field, Cancel and Send. Sending is left to the caller:
// Send asks for it (sendRequested(), with note()), and the caller answers
// with accept() or, when it failed, failSend(), which says why in an alert
// over the window and then ends the dialog as rejected. Cancelling writes
// nothing.
class ShareDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ShareDialog(const QList<ShareItem> &items, QWidget *parent = nullptr);

    QString note() const;
    // Shows that the files were not sent and why; the dialog ends (rejected)
    // once the alert is closed.
    void failSend(const QString &reason);

Q_SIGNALS:
    void sendRequested();

private:
    QPlainTextEdit *m_note;
};

} // namespace kelvara

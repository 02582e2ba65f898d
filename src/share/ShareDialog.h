#pragma once

#include "share/SlotBuilder.h"

#include <QDialog>

class QPlainTextEdit;

namespace kelvara {

// The small window the file manager's "Send to Kelvara" opens: what is
// being sent, a note field, Cancel and Send. Sending is left to the
// caller (accepted() and note()); cancelling writes nothing.
class ShareDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ShareDialog(const QList<ShareItem> &items, QWidget *parent = nullptr);

    QString note() const;

private:
    QPlainTextEdit *m_note;
};

} // namespace kelvara

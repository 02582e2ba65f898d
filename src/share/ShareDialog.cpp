#include "share/ShareDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {
namespace {

QString itemName(const ShareItem &item)
{
    if (item.title && !item.title->isEmpty())
        return *item.title;
    const ShareAttachment &attachment = item.attachments.first();
    if (!attachment.filePath.isEmpty())
        return QFileInfo(attachment.filePath).fileName();
    return attachment.link.toString();
}

} // namespace

ShareDialog::ShareDialog(const QList<ShareItem> &items, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Kelvara"));
    auto *layout = new QVBoxLayout(this);

    QStringList names;
    for (const ShareItem &item : items) {
        if (!item.attachments.isEmpty())
            names.append(itemName(item));
    }
    auto *summary = new QLabel(names.isEmpty() ? tr("Nothing to send.")
                                               : tr("Send to the library open in Kelvara:\n%1")
                                                     .arg(names.join(u'\n')),
                               this);
    summary->setObjectName(QStringLiteral("share.summary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    layout->addWidget(summary);

    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("share.note"));
    m_note->setPlaceholderText(tr("Add a note"));
    m_note->setTabChangesFocus(true);
    layout->addWidget(m_note);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *send = buttons->addButton(tr("&Send"), QDialogButtonBox::AcceptRole);
    send->setObjectName(QStringLiteral("share.send"));
    send->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &ShareDialog::sendRequested);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    m_note->setFocus();
    resize(420, 260);
}

QString ShareDialog::note() const
{
    return m_note->toPlainText();
}

void ShareDialog::failSend(const QString &reason)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, tr("Not Sent"), tr("The files were not sent to Kelvara."),
                                  QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("share.failed"));
    alert->setInformativeText(reason);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, &QDialog::reject);
    alert->open();
}

} // namespace kelvara

/*
 * Shows what a share will send and what it leaves out, takes a note and passes the wish to send on
 * as a signal. The summary comes from SlotBuilder::plan(), which ShareSender::writePackage() runs
 * again on the items it is given, so both follow the same rules. The plan itself is not kept; the
 * note field is the only state the dialog holds for later.
 */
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

QString linkName(const ShareAttachment &link)
{
    return link.link.typeId() == QMetaType::QUrl ? link.link.toUrl().toString() : link.link.toString();
}

// An empty title counts like a missing one, so the line falls back to the file's name with its
// extension.
QString slotName(const ShareSlot &slot)
{
    const QString name = slot.title && !slot.title->isEmpty() ? *slot.title : QFileInfo(slot.file.filePath).fileName();
    if (!slot.link)
        return name;
    return ShareDialog::tr("%1, from %2").arg(name, linkName(*slot.link));
}

// The order of the tests picks the reason: web links first, then whatever has a file path. An
// address with another scheme has neither link type nor path, so it reaches the last line and is
// named by its link.
QString unsentName(const ShareAttachment &attachment)
{
    if (attachment.conformsTo(ShareAttachment::kLinkType))
        return ShareDialog::tr("%1 (a link goes only together with a single file)").arg(linkName(attachment));
    if (!attachment.filePath.isEmpty())
        return ShareDialog::tr("%1 (not a PDF, mail message or image)").arg(QFileInfo(attachment.filePath).fileName());
    return ShareDialog::tr("%1 (neither a file nor a web address)").arg(linkName(attachment));
}

} // namespace

ShareDialog::ShareDialog(const QList<ShareItem> &items, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Kelvara"));
    auto *layout = new QVBoxLayout(this);

    // What Send hands over, and apart from it what it leaves out.
    const SharePlan plan = SlotBuilder::plan(items);
    QStringList sent, unsent;
    for (const ShareSlot &slot : plan.slots)
        sent.append(slotName(slot));
    for (const ShareAttachment &attachment : plan.unsent)
        unsent.append(unsentName(attachment));
    QString text = sent.isEmpty() ? tr("Nothing to send.")
                                  : tr("Send to the library open in Kelvara:\n%1").arg(sent.join(u'\n'));
    if (!unsent.isEmpty())
        text += QStringLiteral("\n\n") + tr("Not sent:\n%1").arg(unsent.join(u'\n'));
    auto *summary = new QLabel(text, this);
    summary->setObjectName(QStringLiteral("share.summary"));
    // File names and links come from outside; as plain text, a name such as "<b>a</b>.pdf" is
    // shown literally instead of being rendered as markup.
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    layout->addWidget(summary);

    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("share.note"));
    m_note->setPlaceholderText(tr("Add a note"));
    // Tab leaves the note instead of inserting a tab character, so the buttons can be reached from
    // the keyboard.
    m_note->setTabChangesFocus(true);
    layout->addWidget(m_note);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *send = buttons->addButton(tr("&Send"), QDialogButtonBox::AcceptRole);
    send->setObjectName(QStringLiteral("share.send"));
    send->setDefault(true);
    // Send is not wired to accept(): the window has to stay open until the caller knows the
    // outcome, since failSend() puts its alert over it.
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
    // open() returns at once, so failSend() returns while the alert is still showing; the
    // rejection follows later through finished, however the alert is closed.
    alert->open();
}

} // namespace kelvara

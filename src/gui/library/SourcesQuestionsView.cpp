/*
 * Shows an application-modal warning and returns at once; the caller's callback runs later, when a
 * button is pressed, and gets true for the remove button alone. The alert has no parent and
 * deletes itself on closing, and the callback lives in a connection that goes with it.
 */
#include "gui/library/SourcesQuestionsView.h"

#include <QMessageBox>
#include <QPushButton>

namespace kelvara {

void SourcesQuestionsView::askFolderNotFound(const QString &title, const QString &message, const QString &keep,
                                             const QString &remove, std::function<void(bool remove)> answer)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, title, title);
    alert->setInformativeText(message);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(keep, QMessageBox::AcceptRole);
    QPushButton *removeButton = alert->addButton(remove, QMessageBox::DestructiveRole);
    QObject::connect(alert, &QMessageBox::buttonClicked, alert,
                     [removeButton, answer = std::move(answer)](QAbstractButton *button) {
                         if (answer)
                             answer(button == removeButton);
                     });
    alert->open();
}

} // namespace kelvara

/*
 * Asks with an application-modal alert and returns at once; the callback runs when a button is
 * pressed, with true for the add button and the state of the check box. The alert has no parent
 * and deletes itself on closing, taking the box and the connection along.
 */
#include "gui/library/WatchFolderQuestionView.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace kelvara {

void WatchFolderQuestionView::askToWatch(const QString &title, const QString &message, const QString &suppression,
                                         const QString &add, const QString &skip,
                                         std::function<void(bool add, bool neverAgain)> answer)
{
    auto *alert = new QMessageBox(QMessageBox::Question, title, title);
    alert->setInformativeText(message);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    auto *neverAgain = new QCheckBox(suppression, alert);
    alert->setCheckBox(neverAgain);
    QPushButton *addButton = alert->addButton(add, QMessageBox::AcceptRole);
    alert->addButton(skip, QMessageBox::RejectRole);
    alert->setDefaultButton(addButton);
    // The box is read at the press, so a tick counts with either button, also when the user skips.
    QObject::connect(alert, &QMessageBox::buttonClicked, alert,
                     [addButton, neverAgain, answer = std::move(answer)](QAbstractButton *button) {
                         if (answer)
                             answer(button == addButton, neverAgain->isChecked());
                     });
    alert->open();
}

} // namespace kelvara

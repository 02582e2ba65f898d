/*
 * Sets the focus policy in one constructor, to which the other delegates.
 */
#include "gui/ui/MVButton.h"

namespace kelvara {

MVButton::MVButton(QWidget *parent) : MVButton(QString(), parent) {}

MVButton::MVButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

} // namespace kelvara

/*
 * Replaces items titled "---" by separators just before the list opens, so items added since the
 * last opening are covered too.
 */
#include "gui/ui/MVPopUpButton.h"

namespace kelvara {

MVPopUpButton::MVPopUpButton(QWidget *parent) : QComboBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void MVPopUpButton::showPopup()
{
    menuNeedsUpdate();
    QComboBox::showPopup();
}

void MVPopUpButton::menuNeedsUpdate()
{
    for (int index = 0; index < count(); ++index) {
        if (itemText(index) != kSeparatorTitle)
            continue;
        const bool wasCurrent = index == currentIndex();
        removeItem(index);
        insertSeparator(index);
        // Removing the current item can make the combo box choose another one, so the selection is
        // cleared explicitly.
        if (wasCurrent)
            setCurrentIndex(-1);
    }
}

} // namespace kelvara

/*
 * Gives focusable widgets an accessible name taken from what they show. An application-wide event
 * filter waits for widgets of one window to be shown and passes each on for naming. The name comes
 * from the widget's own text, else its tooltip, else the label whose buddy it is. The name is also
 * stored in a property, so a later showing can refresh it while leaving other names alone.
 */
#include "gui/ui/AccessibleNaming.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace kelvara {

namespace {

// The name last taken from what the control shows; while the control still
// has it, it was not set by hand.
constexpr char kShownNameProperty[] = "accessibleNameShown";

QString plainText(const QString &text)
{
    const QString plain = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    return plain.simplified();
}

QString withoutMnemonic(const QString &text)
{
    // Removes each "&" not followed by another, so "&Save && Close" becomes "Save & Close". The
    // replacement after it serves runs such as "&&&File", which is "&&File" at that point and ends
    // as "&File".
    static const QRegularExpression mnemonic(QStringLiteral("&(?!&)"));
    return QString(text).remove(mnemonic).replace(QLatin1String("&&"), QLatin1String("&")).trimmed();
}

QString labelNaming(const QWidget *control)
{
    const QWidget *window = control->window();
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (label->buddy() == control)
            return withoutMnemonic(plainText(label->text()));
    }
    return QString();
}

QString shownName(const QWidget *control)
{
    QString name;
    if (const auto *button = qobject_cast<const QAbstractButton *>(control)) {
        const auto *toolButton = qobject_cast<const QToolButton *>(control);
        // An icon-only button doesn't display its text, so the tooltip is tried instead.
        const bool imageOnly =
            toolButton && toolButton->toolButtonStyle() == Qt::ToolButtonIconOnly && !toolButton->icon().isNull();
        if (!imageOnly)
            name = withoutMnemonic(button->text());
    } else if (const auto *field = qobject_cast<const QLineEdit *>(control)) {
        name = field->placeholderText().trimmed();
        // The inner field of an editable combo box borrows the box's name. The recursion ends
        // there, since the box's branch never calls back for the field.
        if (const auto *box = qobject_cast<const QComboBox *>(field->parentWidget()); name.isEmpty() && box)
            name = box->accessibleName().isEmpty() ? shownName(box) : box->accessibleName();
    } else if (const auto *label = qobject_cast<const QLabel *>(control)) {
        name = withoutMnemonic(plainText(label->text()));
    } else if (const auto *box = qobject_cast<const QComboBox *>(control); box && box->lineEdit()) {
        name = box->lineEdit()->placeholderText().trimmed();
    }
    if (name.isEmpty())
        name = plainText(control->toolTip());
    if (name.isEmpty())
        name = labelNaming(control);
    return name;
}

} // namespace

void nameForAssistiveTechnology(QWidget *control)
{
    if (!control || control->focusPolicy() == Qt::NoFocus)
        return;
    const QString current = control->accessibleName();
    if (!current.isEmpty() && current != control->property(kShownNameProperty).toString())
        return; // set by hand
    const QString name = shownName(control);
    // With nothing to show, an earlier name stays.
    if (name.isEmpty() || name == current)
        return;
    control->setAccessibleName(name);
    // Must store exactly the name just set, or the next call would take it for one set by hand.
    control->setProperty(kShownNameProperty, name);
}

AccessibleNameHook::AccessibleNameHook(QWidget *window) : QObject(window), m_window(window)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

AccessibleNameHook::~AccessibleNameHook()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool AccessibleNameHook::eventFilter(QObject *watched, QEvent *event)
{
    // Texts changed while a widget stays visible are picked up here only at its next Show event.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *view = static_cast<QWidget *>(watched);
        if (view->window() == m_window)
            nameForAssistiveTechnology(view);
    }
    // Returning false lets the event go on to its widget.
    return false;
}

} // namespace kelvara

/*
 * Translates the texts of a widget tree in place, taking the text a widget now has as the key to
 * look up. localizeTree() makes one TreeLocalizer per walk; its widget() picks the treatment by
 * type, and containers lead back to it through subviews(). Menus and actions are reached from the
 * widgets that show them, and a set of visited objects keeps each from being translated twice in a
 * walk. LocalizeNameHook starts such a walk for a widget when its "localizeName" property is set.
 */
#include "gui/ui/InterfaceLocalization.h"

#include "core/foundation/text/Localization.h"
#include "gui/ui/AccessibleNaming.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidgetAction>

namespace kelvara {

namespace {

constexpr char kLocalizeNameProperty[] = "localizeName";
constexpr char kNullPlaceholderProperty[] = "nullPlaceholder";

// Shows the field's null placeholder, localised, when it has one.
void showNullPlaceholder(QLineEdit *field, const Localization &localization)
{
    // The property keeps the text before translation, so showing it again starts from the original
    // and not from a translated placeholder. A field without the property gives an invalid value
    // and is left alone.
    const QVariant designed = field->property(kNullPlaceholderProperty);
    if (designed.typeId() != QMetaType::QString)
        return;
    field->setPlaceholderText(localization.localize(designed.toString()));
}

// One walk over a tree; remembers the menus and actions it has localised so
// that one shown in several places is localised once.
class TreeLocalizer
{
public:
    explicit TreeLocalizer(const Localization &localization) : m_localization(localization) {}

    void widget(QWidget *view)
    {
        // Menus go first because menu() makes its own firstVisit() check; marking the menu here
        // would make menu() return at once.
        if (auto *menu = qobject_cast<QMenu *>(view))
            return this->menu(menu);
        if (!view || !firstVisit(view))
            return;
        if (auto *menuBar = qobject_cast<QMenuBar *>(view))
            return actions(menuBar->actions());
        if (auto *toolBar = qobject_cast<QToolBar *>(view))
            return this->toolBar(toolBar);
        if (auto *button = qobject_cast<QAbstractButton *>(view))
            return this->button(button);
        if (auto *box = qobject_cast<QGroupBox *>(view)) {
            box->setTitle(localized(box->title()));
            toolTip(box);
            return subviews(box);
        }
        // The walk ends at the view: its header and the editors of its cells are not visited as
        // subviews.
        if (qobject_cast<QTableView *>(view) || qobject_cast<QTreeView *>(view))
            return itemView(static_cast<QAbstractItemView *>(view));
        if (auto *label = qobject_cast<QLabel *>(view)) {
            toolTip(label);
            return label->setText(fieldText(label, label->text()));
        }
        if (auto *field = qobject_cast<QLineEdit *>(view)) {
            field->setPlaceholderText(localized(field->placeholderText()));
            field->setToolTip(localized(field->toolTip()));
            nameForAssistiveTechnology(field);
            field->setText(fieldText(field, field->text()));
            // Comes last so that a null placeholder replaces the ordinary one set above.
            return showNullPlaceholder(field, m_localization);
        }
        // Combo boxes and spin boxes return before subviews() is reached, as their inner line edit
        // holds a value the user chose or typed, which must not be translated.
        if (auto *comboBox = qobject_cast<QComboBox *>(view))
            return this->comboBox(comboBox);
        if (qobject_cast<QAbstractSpinBox *>(view))
            return toolTip(view);
        if (auto *tabBar = qobject_cast<QTabBar *>(view)) {
            for (int i = 0; i < tabBar->count(); ++i)
                tabBar->setTabText(i, localized(tabBar->tabText(i)));
            return;
        }
        toolTip(view);
        subviews(view);
    }

private:
    // True only the first time an object is met in this walk. A second pass would look up the
    // translated text as if it were a key.
    bool firstVisit(const QObject *object)
    {
        if (m_visited.contains(object))
            return false;
        m_visited.insert(object);
        return true;
    }

    QString localized(const QString &text) const { return m_localization.localize(text); }

    void toolTip(QWidget *view)
    {
        view->setToolTip(localized(view->toolTip()));
        nameForAssistiveTechnology(view);
    }

    void subviews(QWidget *view)
    {
        for (QWidget *child : view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // Child widgets that are windows, such as dialogs and pop-up menus, are not part of
            // this view's content; menus are reached through their buttons and actions.
            if (!child->isWindow())
                widget(child);
        }
    }

    void button(QAbstractButton *button)
    {
        auto *toolButton = qobject_cast<QToolButton *>(button);
        if (auto *pushButton = qobject_cast<QPushButton *>(button))
            menu(pushButton->menu());
        if (toolButton) {
            menu(toolButton->menu());
            // The button shows its action's texts and takes them over again
            // whenever the action changes.
            if (QAction *action = toolButton->defaultAction())
                return toolBarAction(action);
        }
        // The text of an icon-only button is not shown, so it stays as it is; the tool tip is
        // still translated.
        const bool imageOnly =
            toolButton && toolButton->toolButtonStyle() == Qt::ToolButtonIconOnly && !toolButton->icon().isNull();
        if (!imageOnly)
            button->setText(localized(button->text()));
        button->setToolTip(localized(button->toolTip()));
        nameForAssistiveTechnology(button);
    }

    void itemView(QAbstractItemView *view)
    {
        // Under this policy the view's own actions are its context menu, which no QMenu child
        // would lead to.
        if (view->contextMenuPolicy() == Qt::ActionsContextMenu)
            actions(view->actions());
        QAbstractItemModel *model = view->model();
        if (!model)
            return;
        for (int column = 0; column < model->columnCount(); ++column) {
            const QString title = model->headerData(column, Qt::Horizontal).toString();
            const QString translated = localized(title);
            // Titles without a different translation are not written back, which spares the model
            // needless changes.
            if (translated != title)
                model->setHeaderData(column, Qt::Horizontal, translated);
        }
    }

    // The text of a label or line edit: keyed by its object name when that
    // has a translation, else its own text localised.
    QString fieldText(const QWidget *field, const QString &text) const
    {
        const QString name = field->objectName();
        // A result equal to the name counts as no translation. A label named "totalLabel" takes
        // the text found under that name, and otherwise its own text is looked up; an empty name
        // goes straight to the own text.
        const QString byName = name.isEmpty() ? name : localized(name);
        return byName != name ? byName : localized(text);
    }

    void comboBox(QComboBox *comboBox)
    {
        toolTip(comboBox);
        // The items and current text of an editable box are left alone; only the placeholder is
        // translated.
        if (comboBox->isEditable()) {
            if (QLineEdit *field = comboBox->lineEdit())
                field->setPlaceholderText(localized(field->placeholderText()));
            return;
        }
        for (int i = 0; i < comboBox->count(); ++i)
            comboBox->setItemText(i, localized(comboBox->itemText(i)));
    }

    void toolBar(QToolBar *toolBar)
    {
        for (QAction *action : toolBar->actions()) {
            // The embedded widget has texts of its own, apart from its action's. widgetForAction()
            // may answer null, which widget() accepts.
            if (qobject_cast<QWidgetAction *>(action))
                widget(toolBar->widgetForAction(action));
            toolBarAction(action);
        }
    }

    // A tool bar's item: its text, then the icon text and tool tip, which
    // follow the text unless they were set apart from it; they are set only
    // when their translation differs, so that one that follows keeps
    // following.
    void toolBarAction(QAction *action)
    {
        if (action->isSeparator() || !firstVisit(action))
            return;
        // The text has to change first. When "Print" becomes "Drucken", an icon text that follows
        // it already reads "Drucken", its lookup changes nothing, and it is not set.
        action->setText(localized(action->text()));
        if (const QString text = localized(action->iconText()); text != action->iconText())
            action->setIconText(text);
        if (const QString text = localized(action->toolTip()); text != action->toolTip())
            action->setToolTip(text);
    }

    void menu(QMenu *menu)
    {
        // Null is accepted so that callers can pass on a button's or action's menu unchecked. The
        // visit check also ends the recursion should a menu lead back to itself.
        if (!menu || !firstVisit(menu))
            return;
        menu->setTitle(localized(menu->title()));
        actions(menu->actions());
    }

    void actions(const QList<QAction *> &actions)
    {
        for (QAction *action : actions) {
            if (action->isSeparator() || !firstVisit(action))
                continue;
            QMenu *submenu = action->menu();
            // A submenu's title is the text of its own menu action.
            if (!submenu || submenu->menuAction() != action)
                action->setText(localized(action->text()));
            menu(submenu);
        }
    }

    // Held by reference, so it must outlive the walk.
    const Localization &m_localization;
    QSet<const QObject *> m_visited;
};

} // namespace

void localizeTree(QWidget *root)
{
    localizeTree(root, Localization::shared());
}

void localizeTree(QWidget *root, const Localization &localization)
{
    TreeLocalizer(localization).widget(root);
}

void setNullPlaceholder(QLineEdit *field, const QString &text)
{
    setNullPlaceholder(field, text, Localization::shared());
}

void setNullPlaceholder(QLineEdit *field, const QString &text, const Localization &localization)
{
    // Stored untranslated before it is shown, because showNullPlaceholder() reads the text back
    // from the property.
    field->setProperty(kNullPlaceholderProperty, text);
    showNullPlaceholder(field, localization);
}

LocalizeNameHook::LocalizeNameHook(QObject *parent) : LocalizeNameHook(Localization::shared(), parent) {}

LocalizeNameHook::LocalizeNameHook(const Localization &localization, QObject *parent)
    : QObject(parent), m_localization(localization)
{
    QCoreApplication *application = QCoreApplication::instance();
    Q_ASSERT_X(application, "LocalizeNameHook", "made before the application object");
    // A filter on the application object sees the events of the widgets before they do, so no
    // widget has to be registered.
    if (application)
        application->installEventFilter(this);
}

LocalizeNameHook::~LocalizeNameHook()
{
    // The hook may outlive the application object, in which case there is nothing to remove it
    // from.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

// Returns false on every path: the hook only watches, and the widget still receives its event.
bool LocalizeNameHook::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::DynamicPropertyChange || !watched->isWidgetType())
        return false;
    if (static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() != kLocalizeNameProperty)
        return false;
    // Removing the property below sends this same event again from within the call. The value is
    // invalid by then, so the inner call stops here and queues no second walk.
    if (!watched->property(kLocalizeNameProperty).isValid())
        return false; // the removal below
    auto *view = static_cast<QWidget *>(watched);
    // With the property gone, setting it again later, even to the same value, is a change and
    // starts another walk.
    view->setProperty(kLocalizeNameProperty, QVariant());
    // The walk waits for the event loop, so children and texts added after the property in the
    // same run of code are included. With `view` as context the call is dropped if the widget is
    // destroyed first; the QPointer covers the hook, whose localization the walk needs.
    QTimer::singleShot(0, view, [hook = QPointer<LocalizeNameHook>(this), view] {
        if (hook)
            localizeTree(view, hook->m_localization);
    });
    return false;
}

} // namespace kelvara

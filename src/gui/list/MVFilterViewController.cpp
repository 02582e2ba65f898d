/*
 * Builds the filter bar's buttons, fills their menus for the represented node and combines the
 * choices into one predicate. The type of a menu item's data tells what it is: a Predicate is a
 * filter, a QString is "All" and holds the button's base title. A user's click runs through
 * setValueWith(), choiceMade() and postChange(). The notification posted there carries no
 * predicate, so a receiver has to read it from predicate(). Filling or clearing the menus changes
 * choices without posting.
 */
#include "gui/list/MVFilterViewController.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/model/SettingsSchema.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/navigation/MVTreeObject.h"
#include "gui/window/DocumentListViewController.h"

#include <QHBoxLayout>
#include <QMenu>

namespace kelvara {

namespace {

const QString kTriangle = QStringLiteral(" \u25BE");

} // namespace

MVFilterButton::MVFilterButton(QWidget *parent) : MVMenuBaseButton(parent)
{
    // Without this setChecked() would have no effect, and the button could not show that a filter
    // is in force.
    setCheckable(true);
    setFlat(true);
}

// The menu is created without a parent, so the button deletes it. If it is already gone, the
// QPointer is null and the delete does nothing.
MVFilterButton::~MVFilterButton()
{
    m_choice = std::monostate{};
    delete m_menu;
}

std::optional<Predicate> MVFilterButton::predicate() const
{
    if (const auto *chosen = std::get_if<Predicate>(&m_choice))
        return *chosen;
    return std::nullopt;
}

// Replaces the old menu with a new empty one, so m_menu is set afterwards and setItems() can fill
// it unchecked. The current choice is not touched; clearChoice() does that.
void MVFilterButton::clearMenu()
{
    if (m_menu) {
        for (QAction *item : m_menu->actions()) {
            item->disconnect(this);
            item->setData(QVariant());
        }
        delete m_menu;
    }
    m_menu = new QMenu;
    connect(m_menu, &QMenu::aboutToShow, this, &MVFilterButton::validateMenuItems);
    setPopupMenu(m_menu);
}

void MVFilterButton::setItems(const QList<FilterMenuItem> &items)
{
    clearMenu();
    for (const FilterMenuItem &item : items) {
        if (item.kind == FilterMenuItem::Kind::separator) {
            m_menu->addSeparator();
            continue;
        }
        // An item without a title gets no entry, and this includes an "All" item that lacks its
        // base title.
        if (item.title.isEmpty())
            continue;
        QAction *action = m_menu->addAction(item.kind == FilterMenuItem::Kind::all ? lc(QStringLiteral("All")) : item.title);
        action->setCheckable(true);
        // The "All" entry reads "All" in the menu but carries the base title, which setValueWith()
        // puts on the button: with the base title "Period" the button shows "Period ▾". An item of
        // any kind other than separator and all must hold a predicate, as it is dereferenced here.
        action->setData(item.kind == FilterMenuItem::Kind::all ? QVariant(item.title)
                                                                : QVariant::fromValue(*item.predicate));
        // Only a triggered item emits choiceMade(); calling setValueWith() directly stays silent.
        connect(action, &QAction::triggered, this, [this, action] {
            if (setValueWith(action))
                Q_EMIT choiceMade();
        });
    }
    // The first entry becomes the choice straight away, without the signal, so rebuilding a menu
    // does not make the list filter again.
    const QList<QAction *> actions = m_menu->actions();
    if (!actions.isEmpty())
        setValueWith(actions.first());
}

bool MVFilterButton::setValueWith(QAction *item)
{
    if (!item)
        return false;
    QString title = item->text();
    const QVariant itemData = item->data();
    // The two data types are told apart here. An item with neither, such as a separator, leaves
    // the button without a choice and with the item's own text.
    if (itemData.metaType() == QMetaType::fromType<Predicate>()) {
        m_choice = itemData.value<Predicate>();
        setChecked(true);
    } else if (itemData.typeId() == QMetaType::QString) {
        m_choice = itemData.toString();
        title = itemData.toString();
        setChecked(false);
    } else {
        m_choice = std::monostate{};
        setChecked(false);
    }
    setText(title + kTriangle);
    return true;
}

// The button's text stays as it is until the next setValueWith().
void MVFilterButton::clearChoice()
{
    m_choice = std::monostate{};
    setChecked(false);
}

void MVFilterButton::validateMenuItems()
{
    if (!m_menu)
        return;
    // Runs whenever the menu is about to show. Qt toggles a checkable item by itself when it is
    // triggered, so the marks are worked out afresh from m_choice and the toggled state is not
    // relied on.
    for (QAction *item : m_menu->actions()) {
        if (item->isSeparator())
            continue;
        const QVariant itemData = item->data();
        bool on = false;
        if (const auto *chosen = std::get_if<Predicate>(&m_choice))
            on = itemData.metaType() == QMetaType::fromType<Predicate>() && itemData.value<Predicate>() == *chosen;
        else if (std::holds_alternative<std::monostate>(m_choice))
            on = itemData.typeId() == QMetaType::QString;
        item->setChecked(on);
        item->setEnabled(true);
    }
}

MVFilterViewController::MVFilterViewController(QObject *parent) : MxViewController(parent) {}

MVFilterViewController::~MVFilterViewController()
{
    n.removeObservers();
}

QWidget *MVFilterViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("filterView"));
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    // A button shows its choice; its name for assistive technology says what
    // it filters by.
    auto makeButton = [view, layout](const QString &name, const char *filter) {
        auto *button = new MVFilterButton(view);
        button->setObjectName(name);
        button->setAccessibleName(lc(QString::fromUtf8(filter)));
        layout->addWidget(button);
        return button;
    };
    // The order of these calls is the order on screen; buttons() lists them differently.
    m_buttonPeriod = makeButton(QStringLiteral("buttonPeriod"), "Period");
    m_buttonCategory = makeButton(QStringLiteral("buttonCategory"), "Category");
    m_buttonContact = makeButton(QStringLiteral("buttonContact"), "Contact");
    m_buttonTag = makeButton(QStringLiteral("buttonTag"), "Tag");
    m_buttonAmount = makeButton(QStringLiteral("buttonAmount"), "Features");
    // Takes up the spare width, so the buttons stay together at the leading edge.
    layout->addStretch(1);
    for (MVFilterButton *button : buttons())
        connect(button, &MVFilterButton::choiceMade, this, &MVFilterViewController::postChange);
    return view;
}

// Leaves out buttons that are not created yet or were deleted with their view, so callers need no
// null checks. The order here is also the order of the parts in the combined predicate.
QList<MVFilterButton *> MVFilterViewController::buttons() const
{
    QList<MVFilterButton *> connected;
    for (MVFilterButton *button : {m_buttonPeriod.data(), m_buttonAmount.data(), m_buttonContact.data(),
                                   m_buttonCategory.data(), m_buttonTag.data()}) {
        if (button)
            connected.append(button);
    }
    return connected;
}

std::optional<Predicate> MVFilterViewController::predicate() const
{
    QList<Predicate> chosen;
    for (MVFilterButton *button : buttons()) {
        if (std::optional<Predicate> predicate = button->predicate())
            chosen.append(*predicate);
    }
    // Without a choice there is no predicate at all, in place of an AND of nothing. Hidden buttons
    // are asked like the visible ones.
    if (chosen.isEmpty())
        return std::nullopt;
    return Predicate::andPredicate(chosen);
}

void MVFilterViewController::addRepresentedObjectObservers()
{
    view(); // the buttons
    // Missing buttons are only logged; the code below checks each pointer and passes over those
    // that are null.
    if (buttons().size() < 2)
        log.error(QStringLiteral("Assertion failed: Filter buttons not yet connected"));
    const std::shared_ptr<MVTreeObject> node = nodeFromVariant(representedObject());
    // Without a node this is null, every cast fails and all buttons are shown, but their menus are
    // not filled.
    const MVTreeObject *raw = node.get();
    if (m_buttonPeriod)
        m_buttonPeriod->setHidden(dynamic_cast<const MVJournalTreeObject *>(raw) != nullptr);
    if (m_buttonCategory)
        m_buttonCategory->setHidden(dynamic_cast<const MVCategoryTreeObject *>(raw) != nullptr);
    if (m_buttonContact)
        m_buttonContact->setHidden(dynamic_cast<const MVContactTreeObject *>(raw) != nullptr);
    if (m_buttonTag)
        m_buttonTag->setHidden(dynamic_cast<const MVTagTreeObject *>(raw) != nullptr);
    if (m_buttonAmount)
        m_buttonAmount->setHidden(false);
    if (node) {
        // Without a library the period menu is still built, with the payment date taken as not
        // significant, and the record menus are asked for with a null context.
        const std::shared_ptr<Library> owner = library();
        SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
        const bool paymentDateSignificant = settings && settings->sPaymentDateSignificant();
        Context *moc = owner ? owner->moc().get() : nullptr;
        const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
        if (m_buttonPeriod)
            m_buttonPeriod->setItems(periodMenuItems(now, paymentDateSignificant));
        if (m_buttonCategory)
            m_buttonCategory->setItems(recordMenuItems(FilterRecordKind::category, moc));
        if (m_buttonContact)
            m_buttonContact->setItems(recordMenuItems(FilterRecordKind::contact, moc));
        if (m_buttonTag)
            m_buttonTag->setItems(recordMenuItems(FilterRecordKind::tag, moc));
        if (m_buttonAmount)
            m_buttonAmount->setItems(featuresMenuItems());
    }
    // The callback keeps a guarded pointer, so one that runs after the controller is gone does
    // nothing. User info of another type than Predicate is ignored.
    QPointer<MVFilterViewController> self(this);
    n.addObserver(QString(mx_shouldSelectFilter), NotificationCenter::Delivery::Main,
                  [self](const Notification &notification) {
                      const QVariant value = notification.userInfo.value(QStringLiteral("predicate"));
                      if (self && value.metaType() == QMetaType::fromType<Predicate>())
                          self->selectFilter(value.value<Predicate>());
                  });
}

void MVFilterViewController::removeRepresentedObjectObservers()
{
    for (MVFilterButton *button : buttons()) {
        button->clearMenu();
        button->clearChoice();
    }
    // Pairs with the observer added for the represented object. If it stayed, the next node would
    // add a second one and a single request would be handled twice.
    n.removeObservers();
}

// Looks through every button's menu for an item whose predicate equals the given one, takes it and
// posts the change. The other buttons keep their choices, so the new filter is combined with them.
// Without a match nothing changes and nothing is posted.
void MVFilterViewController::selectFilter(const Predicate &predicate)
{
    for (MVFilterButton *button : buttons()) {
        if (!button->menu())
            continue;
        for (QAction *item : button->menu()->actions()) {
            const QVariant itemData = item->data();
            if (itemData.metaType() == QMetaType::fromType<Predicate>() && itemData.value<Predicate>() == predicate) {
                button->setValueWith(item);
                postChange();
            }
        }
    }
}

void MVFilterViewController::postChange()
{
    NotificationCenter::defaultCenter().post(QString(mx_didChangeSearchString));
}

} // namespace kelvara

#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"
#include "core/model/Predicate.h"
#include "core/navigation/FilterMenus.h"
#include "gui/ui/MVMenuBaseButton.h"
#include "gui/ui/MxViewController.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

namespace kelvara {

class MVTreeObject;

// One button of the filter bar: a menu of choices, each standing for a
// predicate, and "All". Its current choice (`representedObject`) is the
// chosen predicate, the base title after "All" was chosen, or nothing
// before the first choice. A choice in force shows its title and the button
// is on; "All" shows the base title and the button is off; both end in
// " ▾".
class MVFilterButton : public MVMenuBaseButton
{
    Q_OBJECT

public:
    using Choice = std::variant<std::monostate, QString, Predicate>;

    explicit MVFilterButton(QWidget *parent = nullptr);
    ~MVFilterButton() override;

    const Choice &representedObject() const { return m_choice; }
    std::optional<Predicate> predicate() const;

    // Replaces the menu with these items (the "All" item's title is the
    // localized "All").
    void setItems(const QList<FilterMenuItem> &items);
    void clearMenu();
    void clearChoice();
    QMenu *menu() const { return m_menu; }
    // Takes the choice of a menu item (`setValueWith:`); false for no item.
    bool setValueWith(QAction *item);
    // Sets the check marks of the menu's items for the current choice.
    void validateMenuItems();

Q_SIGNALS:
    // The user chose an item.
    void choiceMade();

private:
    QPointer<QMenu> m_menu;
    Choice m_choice;
};

// The filter bar above the document list: period, category, contact, tag
// and features. Every node change rebuilds the menus for that node (its own
// kind's button hidden) and starts every button at "All"; a choice posts
// mx_didChangeSearchString, on which the list re-filters. `predicate()` is
// the AND of the choices in force. mx_shouldSelectFilter (user info
// "predicate") shows the choice whose predicate equals the given one.
//
// Main thread only.
class MVFilterViewController : public MxViewController
{
    Q_OBJECT

public:
    explicit MVFilterViewController(QObject *parent = nullptr);
    ~MVFilterViewController() override;

    // The clock the period menu is built from (the system clock by default).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    std::optional<Predicate> predicate() const;
    void selectFilter(const Predicate &predicate);

    MVFilterButton *buttonPeriod() const { return m_buttonPeriod; }
    MVFilterButton *buttonCategory() const { return m_buttonCategory; }
    MVFilterButton *buttonContact() const { return m_buttonContact; }
    MVFilterButton *buttonTag() const { return m_buttonTag; }
    MVFilterButton *buttonAmount() const { return m_buttonAmount; }
    // Period, features, contact, category, tag.
    QList<MVFilterButton *> buttons() const;

protected:
    QWidget *loadView() override;
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;

private:
    void postChange();

    QPointer<MVFilterButton> m_buttonPeriod;
    QPointer<MVFilterButton> m_buttonCategory;
    QPointer<MVFilterButton> m_buttonContact;
    QPointer<MVFilterButton> m_buttonTag;
    QPointer<MVFilterButton> m_buttonAmount;
    MxNotificationObserver n{QStringLiteral("filter")};
    std::function<QDateTime()> m_clock;
};

} // namespace kelvara

#pragma once

#include <QMenu>

#include <functional>

namespace kelvara {

// A menu that localises itself once it is loaded from an interface
// description: awakeFromNib() hands it to the interface localisation, which
// localises its title and its items' titles, submenus included.
//
// The localisation is registered once at launch (setLocalizer(), with the
// widget-tree localisation of the interface texts); without one the menu
// keeps its texts. Main thread only.
class MVMenu : public QMenu
{
    Q_OBJECT

public:
    using Localizer = std::function<void(QMenu *menu)>;

    explicit MVMenu(QWidget *parent = nullptr);
    explicit MVMenu(const QString &title, QWidget *parent = nullptr);

    static void setLocalizer(Localizer localizer);

    void awakeFromNib();
};

} // namespace kelvara

#pragma once

#include <QMenu>

namespace kelvara {

class Localization;

// A menu that localises itself once it is loaded from an interface
// description: its title and its items' titles, submenus included
// (localizeTree()). Main thread only.
class MVMenu : public QMenu
{
    Q_OBJECT

public:
    explicit MVMenu(QWidget *parent = nullptr);
    explicit MVMenu(const QString &title, QWidget *parent = nullptr);

    // With the application's tables, or with the given ones.
    void awakeFromNib();
    void awakeFromNib(const Localization &localization);
};

} // namespace kelvara

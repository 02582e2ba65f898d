#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kelvara {

class Library;
class SpotlightLibraryController;

// The desktop-search section of the library settings' general tab: the
// switch of the library's index, a note, and while the index is on (and
// the library is not encrypted) the indexer's status and a Rebuild button.
// A thin view over the library's SpotlightLibraryController: it follows the
// controller's switch and the indexer's state as they change. A library
// without a controller (no workspace id) gets an empty, hidden section; an
// encrypted one a disabled switch, the encrypted note and no status.
//
// Main thread.
class SpotlightSettingsSection : public QWidget
{
    Q_OBJECT
public:
    explicit SpotlightSettingsSection(std::shared_ptr<Library> library, QWidget *parent = nullptr);

    // Whether the library had a controller, so that the section shows.
    bool hasController() const { return m_hasController; }

private:
    void build();
    void refresh();
    void rebuildIndex();

    QPointer<SpotlightLibraryController> m_controller;
    bool m_hasController = false;
    QCheckBox *m_switch = nullptr;
    QLabel *m_note = nullptr;
    QWidget *m_statusRow = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_rebuildRow = nullptr;
    QPushButton *m_rebuild = nullptr;
};

} // namespace kelvara

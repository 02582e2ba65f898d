#pragma once

#include "core/foundation/threading/NotificationCenter.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QTableView;
class QPushButton;

namespace kelvara {

class Library;
class TrackedFoldersModel;

// The library's tracked folders on this device (`MVSettingsTrackedFolders`):
// a table of the folders, a button that adds one through a folder dialog, one
// that stops watching the selected folders, help, and a double click that
// opens a folder in the file manager. While it is visible the table follows
// the watched folders' imports (mx_willUpdateWatchedFoldersList).
// Main thread.
class TrackedFoldersPane final : public QWidget
{
    Q_OBJECT
public:
    explicit TrackedFoldersPane(std::shared_ptr<Library> library, QWidget *parent = nullptr);
    ~TrackedFoldersPane() override;

    TrackedFoldersModel &model() const { return *m_model; }
    QTableView &table() const { return *m_table; }

    // `doAddSource:`: the folder dialog, as a sheet that does not wait.
    void doAddSource();
    // The dialog's answer: the folder is watched from now on ("settings").
    void addFolder(const QUrl &folder);
    // `doRemoveSource:`: the selected folders are soft-deleted with one save,
    // and the observer is rebuilt without them.
    void doRemoveSource();
    // `doDoubleClick:`: the first selected folder in the file manager.
    void doDoubleClick();

    // Opens a URL (default: the desktop's handler); tests look instead.
    std::function<void(const QUrl &url)> openURL;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::weak_ptr<Library> m_library;
    TrackedFoldersModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    NotificationToken m_folderUpdates;
};

} // namespace kelvara

#pragma once

#include <QWidget>

#include <memory>

namespace kelvara {

class Library;
class TrackedFoldersPane;

// The "observedFolders" tab of the library settings: a short explanation
// over the editor of this device's watched folders. Main thread.
class ObservedFoldersSettingsView final : public QWidget
{
    Q_OBJECT
public:
    explicit ObservedFoldersSettingsView(std::shared_ptr<Library> library, QWidget *parent = nullptr);

    TrackedFoldersPane &foldersPane() const { return *m_folders; }

private:
    TrackedFoldersPane *m_folders = nullptr;
};

} // namespace kelvara

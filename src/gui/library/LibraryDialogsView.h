#pragma once

#include "core/library/LibraryModules.h"

#include <QPointer>
#include <QWidget>

namespace kelvara {

// The library's dialogs as the user sees them: the Open dialog for library
// folders (LibraryOpenDialog), the import dialog, the trash confirmation,
// the offer of a repaired copy, the error alert and web links in the
// desktop's browser. Each runs modally and returns the user's answer, but
// the question of quitting, which answers later.
// Alerts are shown on the library window when one is set.
//
// Main thread only, like every widget.
class LibraryDialogsView : public LibraryDialogs
{
public:
    explicit LibraryDialogsView(QWidget *window = nullptr) : m_window(window) {}

    std::optional<QUrl> chooseLibrary(const QUrl &startFolder) override;
    QList<QUrl> chooseFilesToImport(const QUrl &startFolder) override;
    // "trash.alertTitle" / "trash.alertMessage", with "OK" and "Cancel":
    // true only for "OK".
    bool confirmEmptyTrash() override;
    // "l.quitButImport" / "l.quitButImport.info", with "l.quitButImport.quit"
    // and "Cancel", modal to the window while the program goes on: true
    // only for Quit.
    void confirmQuitWhileImporting(std::function<void(bool quit)> answer) override;
    // "library.rescue.title" / "library.rescue.message", with
    // "library.rescue.action" and "Cancel": true only for the action.
    bool offerLibraryRescue(const QUrl &package) override;
    void showErrorAlert(const QString &message) override;
    void openLink(const QUrl &url) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace kelvara

#pragma once

// The dialogs of a library, answered as a test sets them up.

#include "core/library/LibraryModules.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace kelvara::test {

// Every question is noted in `asked` ("chooseLibrary <start folder>",
// "chooseFilesToImport", "confirmEmptyTrash", "confirmQuitWhileImporting",
// "offerLibraryRescue <package>"), every alert in `alerts` and every link in `links`. Until a
// test says otherwise the user cancels: no library, no files, "no".
// Main thread.
class RecordingDialogs : public LibraryDialogs
{
public:
    std::optional<QUrl> chooseLibrary(const QUrl &startFolder) override
    {
        asked.append(QStringLiteral("chooseLibrary ") + startFolder.toLocalFile());
        return chosenLibrary;
    }
    QList<QUrl> chooseFilesToImport(const QUrl &) override
    {
        asked.append(QStringLiteral("chooseFilesToImport"));
        return filesToImport;
    }
    bool confirmEmptyTrash() override
    {
        asked.append(QStringLiteral("confirmEmptyTrash"));
        return confirm;
    }
    void confirmQuitWhileImporting(std::function<void(bool quit)> answer) override
    {
        asked.append(QStringLiteral("confirmQuitWhileImporting"));
        answer(confirm);
    }
    bool offerLibraryRescue(const QUrl &package) override
    {
        asked.append(QStringLiteral("offerLibraryRescue ") + package.toLocalFile());
        return confirm;
    }
    void showErrorAlert(const QString &message) override { alerts.append(message); }
    void openLink(const QUrl &url) override { links.append(url); }

    std::optional<QUrl> chosenLibrary;
    QList<QUrl> filesToImport;
    bool confirm = false;
    QStringList asked;
    QStringList alerts;
    QList<QUrl> links;
};

} // namespace kelvara::test

#pragma once

#include "core/library/PackageFilesWait.h"
#include "gui/ui/MxViewControllerBase.h"

#include <QObject>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace kelvara {

// How far the wait for a package's files has come: the number of files that
// need downloading (0 while scanning), how many of them arrived, and whether
// the user gave up (false to true only). Main thread only.
class MxICloudDownloadProgress : public QObject
{
    Q_OBJECT

public:
    int totalFiles() const { return m_totalFiles; }
    int downloadedFiles() const { return m_downloadedFiles; }
    bool isCancelled() const { return m_cancelled; }

    void setTotalFiles(int total);
    void setDownloadedFiles(int downloaded);
    void markCancelled();

Q_SIGNALS:
    void changed();

private:
    int m_totalFiles = 0;
    int m_downloadedFiles = 0;
    bool m_cancelled = false;
};

// The wait for missing files as the user sees it: a cloud with an arrow, the
// title "icloud.download.title", the text "icloud.download.message", then
// while scanning a spinner and "icloud.download.scanning", afterwards a bar
// of arrived out of all files (280 pixels wide) and the format
// "icloud.download.progress" with those two numbers; last the button
// "icloud.download.cancel" (also Escape). Main thread only.
class MxICloudDownloadView : public QWidget
{
    Q_OBJECT

public:
    MxICloudDownloadView(MxICloudDownloadProgress &progress, std::function<void()> cancelAction,
                         QWidget *parent = nullptr);

    QProgressBar *bar() const { return m_bar; }
    QLabel *progressLabel() const { return m_progressText; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool showsScanning() const;

private:
    void refresh();

    MxICloudDownloadProgress &m_progress;
    const std::function<void()> m_cancelAction;
    QStackedLayout *m_progressPages = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_progressText = nullptr;
    QPushButton *m_cancel = nullptr;
};

// The overlay that waits, before a library's first sync, for the files of
// its package that the sync client has not delivered (a PackageFilesWait with
// the folder names "assets" left out), and shows how many have arrived.
//
// When the download ends normally and the user has not cancelled, onComplete
// runs. When it fails, "#icloud Download failed: <error>" is logged at error
// level and, unless the user cancelled, onCancel runs (so a cancel closes
// once). cancelDownload() (the button) logs, marks the progress cancelled,
// cancels the download and runs onCancel.
//
// The controller cancels its download when it is destroyed; the download's
// end then reaches nobody. Main thread only.
class MxICloudDownloadViewController : public MxViewControllerBase
{
    Q_OBJECT

public:
    explicit MxICloudDownloadViewController(PackageFilesWait::Settings settings = {}, QObject *parent = nullptr);
    ~MxICloudDownloadViewController() override;

    std::function<void()> onCancel;
    std::function<void()> onComplete;

    MxICloudDownloadProgress &progress() { return m_progress; }
    // The folder names the scan does not enter.
    const QStringList &excludedDirectories() const { return m_wait.settings().excludedDirectories; }
    bool isDownloading() const { return m_wait.isWaiting(); }

    // Starts waiting for the files of the package at `packageURL`.
    void startDownload(const QUrl &packageURL);
    void cancelDownload();

protected:
    QWidget *loadView() override;

private:
    void downloadFinished(const Result<void> &outcome);

    MxICloudDownloadProgress m_progress;
    PackageFilesWait m_wait;
};

} // namespace kelvara

#pragma once

#include "core/support/CrashReportOutbox.h"
#include "core/support/SupportFormConfig.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

namespace kelvara {

class SupportFormPresenter;
class VavManager;

// How the application opens the support form: the texts, the information
// fields, the files attached at once (the logs, the share program's logs,
// the crash reports waiting in the outbox, the preferences when asked for
// or in a beta build) and the buttons that add more (logs, a screenshot,
// the documents the document list queued, an excerpt of the library).
//
// Crash reports that went out with a request leave the outbox.
//
// Owned by the application delegate; the buttons' providers hold it
// weakly: once it is gone the logs button gives only the current log and
// the library button nothing. Main thread only.
class AppSupportForm : public QObject
{
    Q_OBJECT

public:
    AppSupportForm(VavManager &crashReporter, QObject *parent = nullptr);
    ~AppSupportForm() override;

    // `pendingSupportDocumentURLs`: the documents the next form offers to
    // attach; each form takes them and leaves the list empty.
    static QList<QUrl> &pendingSupportDocumentURLs();

    // `showSupportForm(body:hint:category:includePreferences:threadId:)`.
    void showSupportForm(const QString &body, const QString &hint, const QString &category, bool includePreferences,
                         const std::optional<QString> &threadId);
    // The support link's road (a web page or another program may send it):
    // showSupportForm() with the link's body, preferences request and thread
    // id, unless the user is writing in the form shown now; that form comes
    // to the front instead, with its texts and attachments. Whether the
    // link's form was shown.
    bool showSupportFormForLink(const QString &body, bool includePreferences, const std::optional<QString> &threadId);
    // The menu's "Contact Support..." and the problem alert's comment button.
    void doShowSupportForm();
    void doShowSupportFormAfterCrash();

    // The configuration showSupportForm() presents (it takes the queued documents).
    SupportFormConfig makeConfig(const QString &body, const QString &hint, const QString &category,
                                 bool includePreferences, const std::optional<QString> &threadId);

    // The information fields: the system's, the crash reporter's two links
    // for this installation, and "Library" (the open library's report).
    QMap<QString, QString> supportFormMetadata() const;
    // "library.zip": the open library's log of changes and identity file;
    // none without a library or when it cannot be made (logged).
    static std::optional<SupportAttachment> collectLibraryAttachment();

    SupportFormPresenter &presenter();

private:
    CrashReportOutbox outbox() const;
    QList<SupportAttachment> crashReportAttachments() const;
    void removeSentCrashReports(const QList<SupportAttachment> &sent) const;

    VavManager &m_crashReporter;
    QPointer<SupportFormPresenter> m_presenter;
};

} // namespace kelvara

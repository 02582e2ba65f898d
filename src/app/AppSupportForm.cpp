/*
 * Builds the support form's configuration and hands it to the presenter. The ways in (menu, crash
 * alert, support link) differ in their texts and category, and those that open a new form meet in
 * makeConfig(). Two things outlive a single form: the static list of queued documents, which
 * makeConfig() empties, and the crash report outbox. The outbox is read when a form is built and
 * again after sending, when the reports that went out are found by file name and removed.
 */
#include "app/AppSupportForm.h"

#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/library/LibraryInfo.h"
#include "core/support/LibraryArchive.h"
#include "core/support/SupportFormService.h"
#include "core/support/SupportSystemInfo.h"
#include "core/support/VavManager.h"
#include "gui/support/SupportFormPresenter.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace kelvara {
namespace {

const QString kProject = QStringLiteral("Kelvara");
const QString kJson = QStringLiteral("application/json");

} // namespace

AppSupportForm::AppSupportForm(VavManager &crashReporter, QObject *parent)
    : QObject(parent), m_crashReporter(crashReporter)
{
}

AppSupportForm::~AppSupportForm() = default;

QList<QUrl> &AppSupportForm::pendingSupportDocumentURLs()
{
    static QList<QUrl> urls; // main thread only
    return urls;
}

SupportFormPresenter &AppSupportForm::presenter()
{
    // Made at first use. The guarded pointer turns null when the presenter is destroyed, so the
    // next call makes a new one.
    if (!m_presenter)
        m_presenter = new SupportFormPresenter({}, this);
    return *m_presenter;
}

void AppSupportForm::showSupportForm(const QString &body, const QString &hint, const QString &category,
                                     bool includePreferences, const std::optional<QString> &threadId)
{
    presenter().show(makeConfig(body, hint, category, includePreferences, threadId));
}

bool AppSupportForm::showSupportFormForLink(const QString &body, bool includePreferences,
                                            const std::optional<QString> &threadId)
{
    // Tested before showSupportForm(), because makeConfig() empties the queue of documents.
    // Returning here leaves the queue for the next form that is really built.
    if (presenter().isBeingWrittenIn()) {
        log.info(QStringLiteral("#open The support form being written in stays; the link's form is not shown"));
        return presenter().showUnlessWritingIn({});
    }
    showSupportForm(body, QString(), QStringLiteral("support"), includePreferences, threadId);
    return true;
}

void AppSupportForm::doShowSupportForm()
{
    showSupportForm(QString(), QString(), QStringLiteral("support"), false, std::nullopt);
}

// Differs from the menu's form only in the hint and the "crash" category; the body stays empty and
// preferences are not asked for.
void AppSupportForm::doShowSupportFormAfterCrash()
{
    showSupportForm(QString(), lc(QStringLiteral("support.feedbackError")), QStringLiteral("crash"), false, std::nullopt);
}

SupportFormConfig AppSupportForm::makeConfig(const QString &body, const QString &hint, const QString &category,
                                             bool includePreferences, const std::optional<QString> &threadId)
{
    // Takes the queue and empties it in one step, so a configuration that is built but never shown
    // still uses the documents up. The button below captures its own copy and keeps working when
    // the list is filled again.
    const QList<QUrl> documents = std::exchange(pendingSupportDocumentURLs(), {});
    const QPointer<AppSupportForm> self(this);

    SupportFormConfig config;
    config.attachmentActions.append(SupportSystemInfo::logsAction([self] {
        return self ? SupportSystemInfo::extensionLogAttachments() : QList<SupportAttachment>();
    }));
    config.attachmentActions.append(SupportFormPresenter::screenshotAction());
    if (!documents.isEmpty()) {
        config.attachmentActions.append(SupportAttachmentAction::make(
            lc(QStringLiteral("support.form.attachDocuments")), QStringLiteral("doc.on.doc"), [documents] {
                QList<SupportAttachment> files;
                // The files are read when the button's provider runs, not when the form is built.
                // One that cannot be read is left out and the others are still attached.
                for (const QUrl &url : documents) {
                    if (std::optional<SupportAttachment> file = SupportAttachment::contentsOf(url.toLocalFile()))
                        files.append(std::move(*file));
                }
                return files;
            }));
    }
    config.attachmentActions.append(SupportAttachmentAction::make(
        lc(QStringLiteral("support.form.attachLibrary")), QStringLiteral("archivebox"), [self] {
            if (!self)
                return QList<SupportAttachment>();
            // A failed excerpt becomes an empty list: the button then adds nothing, and the log
            // has the reason if the archive or its folder could not be made.
            const std::optional<SupportAttachment> library = collectLibraryAttachment();
            return library ? QList<SupportAttachment>{*library} : QList<SupportAttachment>();
        }));

    config.endpointURL = SupportFormService::defaultEndpointURL();
    config.project = kProject;
    config.metadata = supportFormMetadata();
    // Unlike the buttons' files, these are collected now; a crash report that reaches the outbox
    // after this point waits for the next form.
    config.preAttachments = SupportSystemInfo::attachments(
        includePreferences, SupportSystemInfo::extensionLogAttachments() + crashReportAttachments());
    config.initialBody = body;
    config.messageHint = hint;
    config.category = category;
    config.threadId = threadId;
    // The parentheses keep the query on both paths: "/help-draft?ref=app" in a beta build,
    // "/help?ref=app" otherwise. Without them "?ref=app" would join the second path only.
    config.helpURL = appWebsiteURL((isBetaBuild() ? QStringLiteral("/help-draft") : QStringLiteral("/help"))
                                   + QStringLiteral("?ref=app"));
    // `sent` decides what leaves the outbox. If this object is gone by then, the reports stay and
    // are attached again to a later form.
    config.didSend = [self](const QList<SupportAttachment> &sent) {
        if (self)
            self->removeSentCrashReports(sent);
    };
    return config;
}

QMap<QString, QString> AppSupportForm::supportFormMetadata() const
{
    QMap<QString, QString> fields = SupportSystemInfo::metadata(m_crashReporter);
    const QVariantMap diagnostics = m_crashReporter.enrichRepliesInfo({});
    // Only these two entries are taken over from the diagnostics. A link that is absent adds no
    // field rather than an empty one.
    for (const QString &link : {QStringLiteral("Crash Reports Link"), QStringLiteral("Update Statistics Link")}) {
        if (diagnostics.contains(link))
            fields.insert(link, diagnostics.value(link).toString());
    }
    // Holding the shared pointer keeps the library alive while its report is made, even if the
    // slot changes meanwhile.
    if (const std::shared_ptr<Library> library = CurrentLibrarySlot::current())
        fields.insert(QStringLiteral("Library"), libraryInfo(*library));
    return fields;
}

std::optional<SupportAttachment> AppSupportForm::collectLibraryAttachment()
{
    const std::shared_ptr<Library> library = CurrentLibrarySlot::current();
    // The archive is made from a path on disk, so a library whose URL is not a local file has no
    // excerpt.
    if (!library || !library->fileURL().isLocalFile())
        return std::nullopt;
    // The excerpt carries the library's salt and verify value: it is written
    // only into the process's own folder and removed once read back.
    const Result<QString> folder = PrivateTemporaryFolder::shared().path();
    if (!folder) {
        log.warning(QStringLiteral("Error creating library zip: ") + folder.error().message);
        return std::nullopt;
    }
    // A new UUID for each call keeps two excerpts from sharing a path. The attachment itself is
    // named "library.zip" below, whatever the file on disk is called.
    const QString zipPath = folder.value() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                            + QStringLiteral(".zip");
    // The archive comes back as bytes, so the attachment holds its own contents and does not refer
    // to zipPath.
    const Result<QByteArray> zip = LibraryArchive::write(library->fileURL().toLocalFile(), zipPath);
    if (!zip) {
        log.warning(QStringLiteral("Error creating library zip: ") + zip.error().message);
        return std::nullopt;
    }
    return SupportAttachment::make(QStringLiteral("library.zip"), zip.value(), QStringLiteral("application/zip"));
}

CrashReportOutbox AppSupportForm::outbox() const
{
    // Reports of earlier runs wait also while crash reporting is off.
    CrashReportClient &client = m_crashReporter.client();
    // Asked anew on each call, so the answer follows whether the client is running at that moment.
    return client.isRunning() ? client.outbox() : CrashReportOutbox(CrashReportOutbox::defaultFolder());
}

QList<SupportAttachment> AppSupportForm::crashReportAttachments() const
{
    QList<SupportAttachment> reports;
    for (const QString &path : outbox().reportFiles()) {
        // The file name is kept as it is because removeSentCrashReports() matches on it; only the
        // content type is set to JSON. A report that cannot be read is skipped and stays in the
        // outbox.
        if (std::optional<SupportAttachment> report = SupportAttachment::contentsOf(path))
            reports.append(SupportAttachment::make(report->filename, report->data, kJson));
    }
    return reports;
}

void AppSupportForm::removeSentCrashReports(const QList<SupportAttachment> &sent) const
{
    const CrashReportOutbox reports = outbox();
    for (const QString &path : reports.reportFiles()) {
        // Compared without the folder, as an attachment carries only a file name. With a.json and
        // b.json waiting and only a.json in `sent`, a.json is removed and b.json waits for the
        // next form.
        const QString name = QFileInfo(path).fileName();
        if (std::any_of(sent.cbegin(), sent.cend(), [&](const SupportAttachment &a) { return a.filename == name; }))
            reports.remove(path);
    }
}

} // namespace kelvara

#include "core/importer/MVImport.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/Library.h"
#include "core/library/MVImportSession.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentDisplay.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SourceSchema.h"
#include "core/model/StandardPredicates.h"

#include <QUuid>

namespace kelvara {

namespace {

// How many failed entries the alert lists.
constexpr qsizetype kListedErrors = 10;

ImportNotificationContent notificationContent(const MVImportSession &session, const DocumentSchema &document,
                                              Context &moc)
{
    ImportNotificationContent content;
    content.identifier = QStringLiteral("import-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const int count = session.importCount.load();
    if (count == 1) {
        const QString title = document.title().value_or(QString());
        content.title = title.isEmpty() ? lc(QStringLiteral("Receipt Imported")) : title;
        content.subtitle = lcc(QStringLiteral("%@: %@"),
                               {dateString(document), grossWithCurrencyString(document).value_or(QString())});
    } else {
        content.title = lcc(QStringLiteral("%d receipts imported"), {count});
    }
    if (const std::optional<QString> uid = document.uid(); uid && !uid->isEmpty())
        content.userInfo = {{QStringLiteral("uid"), *uid}};
    if (session.sourceID) {
        if (const SourceSchema *source = SourceSchema::mxGetRecordForce(&moc, *session.sourceID))
            content.body = lcc(QStringLiteral("From tracker: %@"), {source->title().value_or(QString())});
    }
    return content;
}

} // namespace

void MVImport::finishImportSession(const Session &session, Library &library)
{
    const std::shared_ptr<Context> moc = library.moc();
    if (!session || !moc)
        return;
    if (session->importCount.load() > 0 && (session->sourceID || session->userNotify))
        sendImportNotification(*session, *moc);
    if (!session->sourceID)
        showImportErrors(*session);
    library.saveDocument();
}

void MVImport::sendImportNotification(const MVImportSession &session, Context &moc)
{
    const qint64 group = mxDayNumber(session.date, Calendar::current());
    const Result<Predicate> predicate = mxActivePredicate(QStringLiteral("importGroupDate == %@ AND dateCreated >= %@"),
                                                          {group, session.date});
    if (!predicate)
        return;
    std::optional<ImportNotificationContent> content;
    moc.performAndWait([&] {
        const QList<DocumentSchema *> documents = mxFetchRecords<DocumentSchema>(moc, predicate.value());
        if (!documents.isEmpty())
            content = notificationContent(session, *documents.first(), moc);
    });
    if (!content)
        return;
    QString error;
    if (!m_services.deliverNotification) {
        log.info(QStringLiteral("#import Notification: ") + content->title);
        return;
    }
    if (!m_services.deliverNotification(*content, &error))
        log.warning(QStringLiteral("Failed to deliver notification: ") + error);
}

void MVImport::showImportErrors(const MVImportSession &session)
{
    if (session.errorMessages.isEmpty())
        return;
    const QString message = lcc(QStringLiteral("%d entries failed to import."), {int(session.errorMessages.size())});
    const QString informative = session.errorMessages.mid(0, kListedErrors).join(QLatin1Char('\n'));
    if (m_services.showImportErrors) {
        m_services.showImportErrors(message, informative);
        return;
    }
    const std::shared_ptr<Library> owner = library();
    if (owner && owner->services().dialogs)
        owner->services().dialogs->showErrorAlert(message + QStringLiteral("\n\n") + informative);
    else
        log.warning(QStringLiteral("#import ") + message + QLatin1Char(' ') + informative);
}

} // namespace kelvara

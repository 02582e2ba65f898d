/*
 * Closes an import session: it announces the imported documents, reports the failed entries and
 * saves the library. The session supplies the counts, the messages and the start time, while a
 * fetch in the library's context supplies one document to stand for the import in the
 * notification. Notification and alert go through the services that were set, with other outlets
 * when a service is missing. A picture that cannot be made leaves the notification without an
 * attachment but does not stop it.
 */
#include "core/importer/MVImport.h"

#include "core/foundation/files/PrivateTemporaryFolder.h"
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
#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/SmartPDFPage.h"
#include "core/storage/AssetLoading.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QUuid>

namespace kelvara {

namespace {

// How many failed entries the alert lists.
constexpr qsizetype kListedErrors = 10;

// The longest side of a notification's picture, in pixels.
constexpr int kThumbnailSide = 512;

// The document's file as a picture over white: the first page of a PDF, or
// the image itself; null when neither can be made of the bytes.
QImage thumbnailImage(const QByteArray &bytes)
{
    QImage picture;
    // The leading bytes decide how the file is read, not a name or a stored type.
    if (bytes.startsWith("%PDF")) {
        if (const std::shared_ptr<SmartPDFDocument> pdf = SmartPDFDocument::fromData(bytes);
            pdf && !pdf->smartPages().isEmpty()) {
            const std::shared_ptr<SmartPDFPage> page = pdf->smartPages().first();
            // The page is fitted to the square in both directions, so a small page is enlarged:
            // 595 x 842 points become about 362 x 512.
            const QSizeF size = page->mediaBox().size().scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio);
            picture = page->thumbnail72DPI(size);
        }
    } else {
        picture = QImage::fromData(bytes);
        // Images are only ever made smaller: 2000 x 1000 becomes 512 x 256, while 300 x 200 keeps
        // its size.
        if (!picture.isNull() && (picture.width() > kThumbnailSide || picture.height() > kThumbnailSide))
            picture = picture.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (picture.isNull())
        return {};
    // The new image starts with undefined pixels, so it must be filled before drawing. As the
    // format has no transparency, clear parts of the picture turn out white.
    QImage onWhite(picture.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter painter(&onWhite);
    painter.drawImage(0, 0, picture);
    painter.end();
    return onWhite;
}

// Writes the notification's picture of the document as
// "receipt_<UUID>.png" into the temporary folder; its path, or empty when
// the file gives no picture or the write fails (logged). The notification
// server reads the file later, so it is left in place.
QString writeNotificationThumbnail(DocumentSchema &document)
{
    const std::optional<QByteArray> bytes = mxAssetData(document);
    if (!bytes || bytes->isEmpty())
        return {};
    const QImage picture = thumbnailImage(*bytes);
    if (picture.isNull())
        return {};
    QByteArray png;
    // The buffer writes straight into the byte array, so the PNG is complete in memory before a
    // file is created.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return {};
    const Result<QString> folder = PrivateTemporaryFolder::shared().path();
    if (!folder) {
        log.warning(QStringLiteral("Failed to create notification attachment: ") + folder.error().message);
        return {};
    }
    // A fresh UUID for each picture keeps it from meeting the file of an earlier notification that
    // has not been read yet.
    const QString path = folder.value() + QStringLiteral("/receipt_")
                         + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
    if (const Result<void> written = writeNewFile(path, png); !written) {
        log.warning(QStringLiteral("Failed to create notification attachment: ") + written.error().message);
        return {};
    }
    return path;
}

// Builds the texts from the session and the given document. It has to run on the context's queue,
// because it reads the document and may fetch the source record.
ImportNotificationContent notificationContent(const MVImportSession &session, DocumentSchema &document,
                                              Context &moc)
{
    ImportNotificationContent content;
    content.identifier = QStringLiteral("import-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Read once, so the choice between the two wordings and the number shown agree.
    const int count = session.importCount.load();
    if (count == 1) {
        // A missing title and an empty one are treated alike: both give the general text.
        const QString title = document.title().value_or(QString());
        content.title = title.isEmpty() ? lc(QStringLiteral("Receipt Imported")) : title;
        content.subtitle = lcc(QStringLiteral("%@: %@"),
                               {dateString(document), grossWithCurrencyString(document).value_or(QString())});
    } else {
        content.title = lcc(QStringLiteral("%d receipts imported"), {count});
    }
    // Without a uid the notification carries no reference to a document.
    if (const std::optional<QString> uid = document.uid(); uid && !uid->isEmpty())
        content.userInfo = {{QStringLiteral("uid"), *uid}};
    if (session.sourceID) {
        if (const SourceSchema *source = SourceSchema::mxGetRecordForce(&moc, *session.sourceID))
            content.body = lcc(QStringLiteral("From tracker: %@"), {source->title().value_or(QString())});
    }
    // The path is empty when no picture could be made; the texts are used all the same.
    content.attachmentPath = writeNotificationThumbnail(document);
    return content;
}

} // namespace

// The notification needs at least one imported document, and either a source or a session that
// asked for it. The alert is kept to sessions without a source, so an import from a source shows
// no alert here. The library is saved in both cases, even if nothing was imported; only a missing
// session or context skips that.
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
    // The day group together with the creation time narrows the fetch to documents of that day
    // made since the session began. The number in the text still comes from the session, not from
    // this result.
    const qint64 group = mxDayNumber(session.date, Calendar::current());
    const Result<Predicate> predicate = mxActivePredicate(QStringLiteral("importGroupDate == %@ AND dateCreated >= %@"),
                                                          {group, session.date});
    if (!predicate)
        return;
    std::optional<ImportNotificationContent> content;
    // Records are used only inside this block, on the context's queue. What leaves it is plain
    // content, so the delivery below runs without holding the queue.
    moc.performAndWait([&] {
        const QList<DocumentSchema *> documents = mxFetchRecords<DocumentSchema>(moc, predicate.value());
        if (!documents.isEmpty())
            content = notificationContent(session, *documents.first(), moc);
    });
    if (!content)
        return;
    QString error;
    // Without a delivery service the title is just logged, which does not count as a failure.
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
    // The message gives the full number while the details are cut: with 25 errors it says 25, and
    // the first 10 are listed.
    const QString message = lcc(QStringLiteral("%d entries failed to import."), {int(session.errorMessages.size())});
    const QString informative = session.errorMessages.mid(0, kListedErrors).join(QLatin1Char('\n'));
    // Three outlets are tried in turn: the service set for this purpose, the dialogs of the
    // library, and finally the log, so the errors are not lost when no window can show them.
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

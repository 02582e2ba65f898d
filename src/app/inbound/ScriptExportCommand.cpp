/*
 * Exports a library's records as JSON or a property list in answer to a script. A request that
 * arrives while the library loads is parked until loading ends or a time limit passes, then goes
 * the same way as an immediate one. The arguments are checked first. For documents they become a
 * predicate in which category, contact and tag titles have been looked up as uids, and the fetched
 * records are turned into maps, serialized, written to a file if one was named, and returned as
 * text. The library, its context and the record conversion come in through the environment's
 * callbacks.
 */
#include "app/inbound/ScriptExportCommand.h"

#include "core/foundation/data/PropertyList.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DayNumber.h"
#include "core/library/LibraryStateObservation.h"
#include "core/model/ContextHelpers.h"
#include "core/model/Record.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/storage/PackageFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace kelvara {
namespace {

// The default entity, and the one whose request is narrowed by the filter arguments.
const QString kDocumentEntity = QStringLiteral("DocumentSchema");

// The attributes a document's date range may test: the day-number fields
// (compared as days) and the instants.
const QStringList kDayNumberFields = {QStringLiteral("date"), QStringLiteral("paymentDate"),
                                      QStringLiteral("exchangeRateDate"), QStringLiteral("importGroupDate"),
                                      QStringLiteral("dueDate")};

// Accepts text alone and converts nothing: a number or a boolean under the key counts as absent,
// not as its printed form.
std::optional<QString> textArgument(const QVariantMap &arguments, const QString &key)
{
    const QVariant value = arguments.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// The string "true" does not count as set; the value has to be a real boolean.
bool flagArgument(const QVariantMap &arguments, const QString &key)
{
    const QVariant value = arguments.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// An invalid date is treated like a missing one, which leaves that side of the range open.
std::optional<QDateTime> dateArgument(const QVariantMap &arguments, const QString &key)
{
    const QVariant value = arguments.value(key);
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime();
}

// Meant for the formats fixed in this code, with outside values passed separately and not spliced
// into the format. Should one fail to parse in a build without assertions, the result matches
// nothing, so an error cannot widen the export to all records.
Predicate formatPredicate(const QString &format, const QVariantList &values)
{
    Result<Predicate> predicate = Predicate::fromFormat(format, values);
    Q_ASSERT_X(predicate.ok(), "ScriptExportCommand", "a fixed predicate format does not parse");
    return predicate.ok() ? predicate.value() : Predicate::falsePredicate();
}

// Matches documents that carry at least one of the tags. Tags are stored as JSON text, so for the
// uid abc the search is for "abc":true, quotes included. The opening quote keeps the uid bc from
// matching inside abc, and the value keeps an entry set to false from counting.
Predicate tagPredicate(const QStringList &tagUids)
{
    // A title that names no tag has to give an empty export. Leaving the condition out would
    // return documents with any tag.
    if (tagUids.isEmpty())
        return Predicate::falsePredicate();
    QList<Predicate> anyTag;
    for (const QString &uid : tagUids)
        anyTag.append(formatPredicate(QStringLiteral("tagsJson CONTAINS %@"),
                                      QVariantList{QString(u'"' + uid + QStringLiteral("\":true"))}));
    return Predicate::orPredicate(anyTag);
}

// Day fields hold day numbers, so the bound is converted with the given calendar before the
// comparison. The other fields are compared with the exact instant.
QVariant dateBound(const QString &key, const QDateTime &date, const Calendar &calendar)
{
    if (kDayNumberFields.contains(key))
        return mxDayNumber(date, calendar);
    return date;
}

// Each argument that is present adds a condition, and all of them must hold. The first condition
// is there without any argument, so deleted and archived documents stay out of the export.
Predicate documentPredicate(const QVariantMap &arguments, Context &context, const Calendar &calendar)
{
    QList<Predicate> all{formatPredicate(QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE)"), {})};
    if (const std::optional<QString> category = textArgument(arguments, QStringLiteral("category"))) {
        // Documents are matched by uid, not by title, so the title is resolved first. Several
        // categories may share a title, and documents of each of them are found.
        const QStringList uids = ScriptExportCommand::uidsForTitle(QStringLiteral("CategorySchema"), *category, context);
        all.append(formatPredicate(QStringLiteral("category IN %@"), {uids}));
    }
    if (const std::optional<QString> contact = textArgument(arguments, QStringLiteral("contact"))) {
        const QStringList uids = ScriptExportCommand::uidsForTitle(QStringLiteral("ContactSchema"), *contact, context);
        all.append(formatPredicate(QStringLiteral("contact IN %@"), {uids}));
    }
    if (const std::optional<QString> tag = textArgument(arguments, QStringLiteral("tag")))
        all.append(tagPredicate(ScriptExportCommand::uidsForTitle(QStringLiteral("TagSchema"), *tag, context)));
    if (flagArgument(arguments, QStringLiteral("paid")))
        all.append(formatPredicate(QStringLiteral("paymentDate != nil"), {}));
    if (flagArgument(arguments, QStringLiteral("confirmed")))
        all.append(formatPredicate(QStringLiteral("confirmed == TRUE"), {}));
    if (flagArgument(arguments, QStringLiteral("mark")))
        all.append(formatPredicate(QStringLiteral("star == TRUE"), {}));
    // perform() refused any other dateType before.
    const QString key = ScriptExportCommand::dateTypeKey(
                            textArgument(arguments, QStringLiteral("dateType")).value_or(QStringLiteral("date")))
                            .value_or(QStringLiteral("date"));
    // Both ends are inclusive. For a day field the whole last day belongs to the range; for
    // dateAdded or dateUpdated a bound of 5 March 00:00 leaves out what was added or changed later
    // that day.
    if (const std::optional<QDateTime> to = dateArgument(arguments, QStringLiteral("to")))
        all.append(formatPredicate(QStringLiteral("%K <= %@"), {key, dateBound(key, *to, calendar)}));
    if (const std::optional<QDateTime> from = dateArgument(arguments, QStringLiteral("from")))
        all.append(formatPredicate(QStringLiteral("%K >= %@"), {key, dateBound(key, *from, calendar)}));
    return Predicate::andPredicate(all);
}

// The name that tells the reader of the export what its items are. Everything but the three named
// entities is reported as documents, which holds because perform() has already refused unknown
// entities.
QString itemsType(const QString &entity)
{
    if (entity == QLatin1String("CategorySchema"))
        return QStringLiteral("categories");
    if (entity == QLatin1String("ContactSchema"))
        return QStringLiteral("contacts");
    if (entity == QLatin1String("TagSchema"))
        return QStringLiteral("tags");
    return QStringLiteral("documents");
}

// A failed export is the script's to handle: answered and logged as a
// warning, not an error, which the crash reporter would keep as a report
// and show as the program's own problem.
ScriptReply errorReply(const QString &error)
{
    log.warning(QStringLiteral("Export error: ") + error);
    return ScriptReply::failure(error);
}

// Writes the reply to the file the caller named: an absolute path (or a
// "file:" URL of one) whose last component, when it exists, is a regular
// file. A link there is refused, not followed, and so is a folder, a FIFO or
// a device; the bytes then replace the file atomically.
std::optional<QString> writeFile(const QVariant &file, const QByteArray &bytes)
{
    // No file was asked for, which counts as success: the caller gets the data in the reply alone.
    if (file.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = file.toString();
    const QUrl url(text);
    // A plain path has no "file" scheme and is used as it stands, so percent signs in it are not
    // decoded.
    const QString path = url.isLocalFile() ? url.toLocalFile() : text;
    const auto failure = [&path](const QString &reason) {
        return QStringLiteral("The file \u201c%1\u201d could not be written: %2").arg(path, reason);
    };
    if (!QDir::isAbsolutePath(path))
        return failure(QStringLiteral("the path is not absolute."));
    const QFileInfo info(path);
    // A path that ends in a slash, such as "/tmp/", has an empty file name and is refused here.
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return failure(QStringLiteral("the path names no file."));
    // No kind means that nothing is there yet, and the file is created. The test looks at the
    // entry itself, before the write, because replacing a link or a device is not what the caller
    // asked for.
    const std::optional<PackageEntry::Kind> kind = packageEntryKind(info.path(), {name});
    if (kind && *kind != PackageEntry::Kind::file)
        return failure(QStringLiteral("a link, a folder or a special file is there, not a regular file."));
    if (const Result<void> written = writeFileAtomically(path, bytes); !written.ok())
        return failure(written.error().message);
    return std::nullopt;
}

// One export waiting for its library to load: answers once, when the
// library's state leaves "initializing" or when the limit has passed, then
// goes. A child of the application, so an export still waiting when the
// program quits goes with it.
class LoadWait : public QObject
{
public:
    LoadWait(const std::shared_ptr<Library> &library, std::chrono::milliseconds limit,
             std::function<void(bool loaded)> answer)
        : QObject(QCoreApplication::instance()), m_answer(std::move(answer))
    {
        // The observation's block may still be called when this object has been deleted; the
        // guarded pointer is null then and the call does nothing.
        QPointer<LoadWait> self(this);
        m_observation = std::make_unique<LibraryStateObservation>(library, [self](LibraryState state, LibraryState) {
            if (self && state != LibraryState::initializing)
                self->finish(true);
        });
        m_timer.setSingleShot(true);
        m_timer.callOnTimeout(this, [this] { finish(false); });
        m_timer.start(limit);
    }

private:
    // Both the state change and the timer lead here, and the first one wins. Emptying m_answer
    // marks the wait as done, so a second call returns at once.
    void finish(bool loaded)
    {
        if (!m_answer)
            return;
        m_timer.stop();
        // Moved into a local before the call, so the answer runs once even if it leads back into
        // this method.
        std::function<void(bool)> answer = std::exchange(m_answer, nullptr);
        // The observation is inside its own block now: it goes later.
        deleteLater();
        answer(loaded);
    }

    // Empty once the wait has been answered.
    std::function<void(bool loaded)> m_answer;
    std::unique_ptr<LibraryStateObservation> m_observation;
    QTimer m_timer;
};

} // namespace

const QString ScriptExportCommand::kStillLoading = QStringLiteral(
    "The library is still loading; no documents were exported. Ask again once it has opened.");

const QString ScriptExportCommand::kUsage = QStringLiteral(
    "Use: export \"DocumentSchema\", \"CategorySchema\", \"ContactSchema\" or \"TagSchema\", "
    "with dateType date, paymentDate, exchangeRateDate, importGroupDate, dueDate, dateAdded or dateUpdated");

bool ScriptExportCommand::isExportableEntity(const QString &entity)
{
    return entity == kDocumentEntity || entity == QLatin1String("CategorySchema")
           || entity == QLatin1String("ContactSchema") || entity == QLatin1String("TagSchema");
}

// Translates the script's name for a date into the attribute to compare: "dateAdded" is stored as
// "dateCreated", and the other accepted names are the attributes themselves. Nothing is returned
// for an unknown name, which perform() turns into the usage text.
std::optional<QString> ScriptExportCommand::dateTypeKey(const QString &dateType)
{
    if (kDayNumberFields.contains(dateType) || dateType == QLatin1String("dateUpdated"))
        return dateType;
    if (dateType == QLatin1String("dateAdded") || dateType == QLatin1String("dateCreated"))
        return QStringLiteral("dateCreated");
    return std::nullopt;
}

// Ignores case and surrounding spaces, so " Rent " finds "rent". Titles need not be unique, hence
// a list; it is empty when nothing matches. The uids are copied out as text inside the context's
// block, so that no record is used outside it.
QStringList ScriptExportCommand::uidsForTitle(const QString &entity, const QString &title, Context &context)
{
    const Predicate predicate = formatPredicate(QStringLiteral("deleted_ <> TRUE AND title ==[c] %@"),
                                                {title.trimmed()});
    QStringList uids;
    context.performAndWait([&] {
        for (Record *record : mxFetch(context, entity, predicate))
            uids.append(record->valueForKey(QStringLiteral("uid")).toString());
    });
    return uids;
}

// For entities other than documents the request has no predicate, so filters such as paid or from
// have no effect on them.
FetchRequest ScriptExportCommand::buildFetchRequest(const QString &entity, const QVariantMap &arguments,
                                                    Context &context, const Calendar &calendar)
{
    FetchRequest request = FetchRequest::forEntity(entity);
    if (entity == kDocumentEntity) {
        request.predicate = documentPredicate(arguments, context, calendar);
        log.debug(QStringLiteral("Request ") + request.predicate->description());
    }
    return request;
}

// The reply may come before this method returns, when no library is loading, or later from the
// event loop. Callers have to cope with both.
void ScriptExportCommand::performWhenLoaded(const std::optional<QVariantMap> &arguments, const QString &sender,
                                            const Environment &environment,
                                            std::function<void(const ScriptReply &)> reply)
{
    const std::shared_ptr<Library> loading = environment.loadingLibrary ? environment.loadingLibrary() : nullptr;
    if (!loading) {
        reply(perform(arguments, sender, environment));
        return;
    }
    log.info(QStringLiteral("Export waits for the library to load"));
    // Not leaked: the object belongs to the application and deletes itself after answering. The
    // arguments and the environment are captured by value because the caller's references are gone
    // by the time the answer comes.
    new LoadWait(loading, environment.loadLimit,
                 [arguments, sender, environment, reply = std::move(reply)](bool loaded) {
                     if (!loaded) {
                         reply(errorReply(kStillLoading));
                         return;
                     }
                     // Loaded means no more than that the state has left initializing. Whether a
                     // library is really open is found out by perform(), which asks the
                     // environment for its context.
                     reply(perform(arguments, sender, environment));
                 });
}

// Checks run before any work: missing arguments, a wrong entity or date type, and a missing
// library each return early, before a record is fetched or a file is touched.
ScriptReply ScriptExportCommand::perform(const std::optional<QVariantMap> &arguments, const QString &sender,
                                         const Environment &environment)
{
    log.debug(QStringLiteral("Export Command called from ") + (sender.isEmpty() ? QStringLiteral("unknown") : sender));
    if (!arguments)
        return ScriptReply::text(QStringLiteral("No arguments provided"));
    log.info(QStringLiteral("Export Script: ")
             + describeScriptArguments(*arguments, kLoggedScriptValueLength));
    // A missing entity, or one that is not text, means documents.
    const QString entity = textArgument(*arguments, kScriptDirectKey).value_or(kDocumentEntity);
    const std::optional<QString> dateType = textArgument(*arguments, QStringLiteral("dateType"));
    // The date type is checked for each entity, even those that make no use of it, so a misspelt
    // one is reported and not ignored.
    if (!isExportableEntity(entity) || (dateType && !dateTypeKey(*dateType)))
        return ScriptReply::error(kUsage);

    const std::shared_ptr<Context> context = environment.context ? environment.context() : nullptr;
    if (!context) {
        const QString message = lc(QStringLiteral("applescript.nolib"));
        if (environment.showErrorAlert)
            environment.showErrorAlert(message);
        return ScriptReply::failure(message);
    }
    if (environment.startWebServer)
        environment.startWebServer();

    const FetchRequest request = buildFetchRequest(entity, *arguments, *context, environment.calendar);
    QVariantList items;
    // Carried out of the block in a variable, since a return inside the lambda leaves just the
    // lambda.
    std::optional<Error> fetchError;
    context->performAndWait([&] {
        Result<QList<Record *>> records = context->execute(request);
        if (!records.ok()) {
            fetchError = records.error();
            return;
        }
        log.debug(QStringLiteral("Result ") + QString::number(records.value().size()));
        for (Record *record : records.value()) {
            const QVariant item = environment.recordJSON ? environment.recordJSON(*record) : QVariant();
            // A record whose conversion gives no map is left out, so the export can hold fewer
            // items than the count logged above.
            if (item.typeId() == QMetaType::QVariantMap)
                items.append(item);
        }
    });
    if (fetchError)
        return errorReply(fetchError->message);

    const QVariantMap result{{QStringLiteral("type"), itemsType(entity)}, {QStringLiteral("items"), items}};
    QByteArray bytes;
    // Any other format, or none, gives JSON; an unknown name is not an error.
    if (textArgument(*arguments, QStringLiteral("format")) == QStringLiteral("plist")) {
        Result<QByteArray> plist = PropertyList::write(result);
        if (!plist.ok())
            return errorReply(plist.error().message);
        bytes = plist.value();
    } else {
        // The records' own JSON values: their flags stay true and false.
        const std::optional<QByteArray> json = toJsonDataPretty(result);
        if (!json)
            return errorReply(QStringLiteral("The records could not be written as JSON."));
        bytes = *json;
    }
    // Written before the reply is made, so a script that receives the data can rely on the file
    // being there. If the write fails, the reply is the error and the data is not returned.
    if (const std::optional<QString> writeError = writeFile(arguments->value(QStringLiteral("file")), bytes))
        return errorReply(*writeError);
    return ScriptReply::text(QString::fromUtf8(bytes));
}

} // namespace kelvara

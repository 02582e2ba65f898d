#pragma once

#include "app/inbound/ScriptReply.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/types/Result.h"
#include "core/model/Context.h"
#include "core/model/Predicate.h"

#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class Library;
class Record;

// The export command of scripts: the records of the open library as
// pretty-printed JSON or an XML property list,
//   {"type": "documents" | "categories" | "contacts" | "tags", "items": [...]},
// also written to a file when asked. Documents can be filtered by category,
// contact and tag title, paid, confirmed and marked, and a date range on one
// of the document's date fields.
//
// Arguments (wrong types count as missing):
//   direct     text: "DocumentSchema" (default), "CategorySchema",
//              "ContactSchema", "TagSchema"
//   format     text: "plist" for a property list, else JSON
//   file       text: an absolute path (or a "file:" URL) the reply is written
//              to as well; a link, folder or special file there is refused
//   category, contact, tag   text: a title (case and surrounding blanks ignored)
//   paid, confirmed, mark    Boolean: true filters, false changes nothing
//   dateType   text: the field "from" and "to" test (default "date")
//   from, to   date: inclusive bounds; day-number fields compare days
// An entity or a dateType outside the fixed lists is refused with the usage
// error (script error -10000), so no caller-made name reaches a fetch.
//
// An export never answers with part of a library: asked while the library
// loads (its documents are still being read in), performWhenLoaded() waits
// until it is ready, at most the environment's loadLimit, and then answers
// the failure kStillLoading.
//
// Main thread (the library's main context).
class ScriptExportCommand
{
public:
    struct Environment
    {
        // The current library's main context; none without an open library.
        std::function<std::shared_ptr<Context>()> context;
        // Shows "applescript.nolib" without waiting for the user: the reply
        // goes out at once, whatever number of commands arrive.
        std::function<void(const QString &message)> showErrorAlert;
        // Asks the open library to start its local web server.
        std::function<void()> startWebServer;
        // A record as its JSON-ready value; not a map: left out.
        std::function<QVariant(Record &record)> recordJSON;
        Calendar calendar = Calendar::current();
        // The current library while it is still loading; none when there
        // is no current library or it has loaded.
        std::function<std::shared_ptr<Library>()> loadingLibrary;
        // How long an export waits for a library to load.
        std::chrono::milliseconds loadLimit{90000};
    };

    static const QString kUsage;
    static const QString kStillLoading;

    // `sender`: the caller's name for the log, empty when unknown.
    static ScriptReply perform(const std::optional<QVariantMap> &arguments, const QString &sender,
                               const Environment &environment);
    // perform() once the library has loaded: at once when no library is
    // loading; else when it is ready or closes (then without a library), or
    // with the failure kStillLoading when it is still loading after the
    // environment's loadLimit. `reply` is called once, on the main thread.
    static void performWhenLoaded(const std::optional<QVariantMap> &arguments, const QString &sender,
                                  const Environment &environment, std::function<void(const ScriptReply &)> reply);

    // The fetch of the export: every record of the entity, or for documents
    // the records that pass the filters.
    static FetchRequest buildFetchRequest(const QString &entity, const QVariantMap &arguments, Context &context,
                                          const Calendar &calendar);
    // The uids of the entity's records that are not deleted and carry the
    // title (trimmed, compared without regard to case), in fetch order.
    static QStringList uidsForTitle(const QString &entity, const QString &title, Context &context);

    // The stored key of an allowed dateType ("dateAdded" is the creation
    // date); nothing for any other text.
    static std::optional<QString> dateTypeKey(const QString &dateType);
    static bool isExportableEntity(const QString &entity);
};

} // namespace kelvara
